// What every NAT lab test shares: the programs the lab runs, and a lab that must build (a machine
// that cannot build one fails the test with the reason, it never skips).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "natlab/lab.h"
#include "support/test_programs.h"

namespace natlab_test {

using namespace std::chrono_literals;
using natlab::NatBehaviour;
using natlab::NatLab;
using natlab::Side;

inline natlab::Programs programs() {
  return {ZVN_FAKERELAY_PROGRAM, ZVN_FAKEREFLECTOR_PROGRAM, ZVN_FAKEHOST_PROGRAM, ZVN_FAKESTUN_PROGRAM};
}

inline std::unique_ptr<NatLab> makeLab(natlab::LabOptions options) {
  options.programs = programs();
  auto lab = NatLab::make(std::move(options));
  EXPECT_TRUE(lab) << lab.error().text();
  return lab ? std::move(*lab) : nullptr;
}

}  // namespace natlab_test
