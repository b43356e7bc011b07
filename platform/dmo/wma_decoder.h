// The Windows Media audio decoder object (class CLSID_CWMADecMediaObject) over libavcodec's wmav1
// and wmav2 decoders: one input stream of format 0x0160 or 0x0161, one output stream of
// interleaved PCM (16, 24 or 32 bits) or IEEE float (32 or 64 bits) with the input's channels and
// rate.
//
// Differs from the system's decoder object:
// - Input may come in any lengths: it is cut into nBlockAlign-sized packets, and a partial packet
//   waits for the rest. Input is refused while a whole packet or decoded output is held.
// - Output is handed out as soon as a packet is decoded; the frames the decoder holds back come
//   out after Discontinuity, which marks the end of the input. A packet that fails to decode is
//   dropped and decoding goes on.
// - Output never runs ahead of the time the input holds at its claimed byte rate (by more than a
//   quarter and 2 s, for rates that vary), and float samples are clamped to full scale: a damaged
//   header cannot turn a short stream into a long loud one.
// - The first output type offered is 16-bit PCM, or 32-bit float once the property
//   "_HIRESOUTPUT" (VT_BOOL) was written true; only these two are offered. Other properties are
//   refused.
#pragma once

#include "platform/com/ocidl.h"
#include "platform/dmo/mediaobj.h"

namespace vireola::dmo {

// A new decoder object asked for riid: E_NOINTERFACE, E_OUTOFMEMORY.
HRESULT CreateWmaDecoderObject(REFIID riid, void** ppv);

// Output samples per channel the object hands out per ProcessOutput at most: its output size.
constexpr DWORD kWmaOutputFrames = 4096;

}  // namespace vireola::dmo
