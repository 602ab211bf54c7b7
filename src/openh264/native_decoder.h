// The native half of the decoder: three calls that create, drive and destroy one OpenH264
// decoder instance. The helper keeps nothing between calls; the planes a decode hands out
// belong to the OpenH264 object and stay valid until its next decode or its destruction.
// Not safe for concurrent use of one handle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "openh264/i420.h"

namespace openh264 {

struct NativeDecoder;  // opaque: the OpenH264 decoder instance

// A decoder set up with error concealment by slice copy and the AVC bitstream type, or null.
NativeDecoder* oh264dec_new();

// Decodes one access unit without delay. 1 with the picture's planes, strides and display size
// written to out when a picture is ready; 0 otherwise (out untouched). Only the buffer status
// decides: the decoder's own result code is not looked at.
int oh264dec_decode(NativeDecoder* handle, const uint8_t* data, size_t length, I420Planes* out);

// Uninitialises and destroys the decoder; null does nothing.
void oh264dec_free(NativeDecoder* handle);

}  // namespace openh264
