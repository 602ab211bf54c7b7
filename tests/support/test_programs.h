// The programs and scripts tests start, where this build made or keeps them. A test target names
// the ones it uses in its CMakeLists.txt (zvn_test_programs); asking for one it did not name ends
// the test program with a message.
//
//   base::Process::spawn({.argv = {ZVN_FAKEHOST_PROGRAM, "--port", "0"}});
#pragma once

namespace testsupport {

// The path given for `name` (one of the names below).
const char* testProgram(const char* name);

}  // namespace testsupport

#define ZVN_CLIPBOARD_HOLDER ::testsupport::testProgram("ZVN_CLIPBOARD_HOLDER")
#define ZVN_DRIVEMOUNT_PROGRAM ::testsupport::testProgram("ZVN_DRIVEMOUNT_PROGRAM")
#define ZVN_FAKE_HOST_PROGRAM ::testsupport::testProgram("ZVN_FAKE_HOST_PROGRAM")
#define ZVN_FAKEHOST_PROGRAM ::testsupport::testProgram("ZVN_FAKEHOST_PROGRAM")
#define ZVN_FAKEREFLECTOR_PROGRAM ::testsupport::testProgram("ZVN_FAKEREFLECTOR_PROGRAM")
#define ZVN_FAKERELAY_PROGRAM ::testsupport::testProgram("ZVN_FAKERELAY_PROGRAM")
#define ZVN_FAKESTUN_PROGRAM ::testsupport::testProgram("ZVN_FAKESTUN_PROGRAM")
#define ZVN_LAN_NETNS_SCRIPT ::testsupport::testProgram("ZVN_LAN_NETNS_SCRIPT")
#define ZVN_LANSCAN_PROGRAM ::testsupport::testProgram("ZVN_LANSCAN_PROGRAM")
#define ZVN_PREFSSAVE_PROGRAM ::testsupport::testProgram("ZVN_PREFSSAVE_PROGRAM")
#define ZVN_SELFUPDATE_PROBE ::testsupport::testProgram("ZVN_SELFUPDATE_PROBE")
#define ZVN_XFERSAVE_PROGRAM ::testsupport::testProgram("ZVN_XFERSAVE_PROGRAM")
