// What identifies this machine and installation in a usage report: disk serial, network address,
// processor vendor, distribution channel, and the MD5 texts built from them. Every value may be
// empty when the machine does not offer it.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/wintypes.h"

namespace vireola::bedrock {

// The serial of the first of up to 16 disks under `blockRoot` (sysfs: <disk>/device/serial, or
// <disk>/device/vpd_pg80 read as text from byte 4) that is acceptable: spaces removed, not empty,
// and its first or (when longer than 19) its 20th character a letter or digit. Disks are taken in
// name order; loop, RAM and device-mapper devices are skipped.
std::u16string ReadDiskSerial(const std::string& blockRoot = "/sys/block");

// Six address bytes as 12 upper-case hex digits, or empty when the first three or the last three
// bytes are all zero or the address is a group address that is not locally administered.
std::u16string FormatAdapterAddress(const BYTE (&address)[6]);
// The address of the first interface that is not a loopback and has a 6-byte link address.
std::u16string ReadNetworkAddress();

// The processor vendor registers (EBX, EDX, ECX of leaf 0) as signed decimals; empty off x86.
std::u16string ReadProcessorId();

// "ChannelID" of HKEY_LOCAL_MACHINE\Software\Orvik Corporation\Vireola when it is a terminated
// REG_SZ or REG_EXPAND_SZ (not expanded) of at most 1024 bytes; otherwise empty.
std::u16string ReadChannelId();

// MD5 of the bytes as 32 upper-case hex digits; 32 zeros when no digest can be computed.
std::u16string Md5Hex(const void* data, size_t size);
// MD5 of the text's UTF-8 bytes; empty text gives empty.
std::u16string Md5OfText(std::u16string_view text);
// MD5 over the UTF-16LE bytes of networkAddress + "@@" + diskSerial.
std::u16string ClientId(std::u16string_view networkAddress, std::u16string_view diskSerial);

}  // namespace vireola::bedrock
