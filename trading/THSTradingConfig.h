#pragma once
// The site's texts of the broker protocol, configured in "/trading.cf" and
// shared with the server (the simulator reads the same file): the greeting,
// the six hardware description texts of the login block and the key mask.
// They are configured, not read from the machine. Plain values; the reader
// is one call on any thread.
//
//   THSTradingConfig config;
//   std::string error;
//   if (!LoadTHSTradingConfig(appDir + "/trading.cf", config, error)) log(error);  // defaults kept

#include <cstdint>
#include <istream>
#include <string>

struct THSTradingConfig
{
    std::string greeting = "DROVANETRD";  // ten ASCII letters; CR LF follow on the wire
    std::string diskSerial = "DV00-0000-0001";
    std::string cpuInfo = "GenuineIntel-Family6-Model158-Stepping10";
    std::string biosCode = "3F2A9C4E71B05D68A1C3E5F708192A3B";  // 32 upper-case hex digits
    std::string diskCode = "0D1E2F3A4B5C6D7E8F90A1B2C3D4E5F6";
    std::string localIp = "127_0_0_1";  // IPv4 with "_" for the dots
    std::string biosDate = "06/15/2020";  // MM/DD/YYYY
    uint8_t mask = 0x5A;
};

// Entries (each optional; a missing one keeps its default):
//   greeting, hddinfo, cpuinfo, bios_code, hdd_code, localip, bios_date, key_mask
// A text of several words is joined with single blanks. False with `error`
// naming the entry when a value does not have its form; `config` is then
// left as it was.
bool ReadTHSTradingConfig(std::istream& in, THSTradingConfig& config, std::string& error);
// A missing file is not an error (the defaults stand); an unreadable or bad one is.
bool LoadTHSTradingConfig(const std::string& path, THSTradingConfig& config, std::string& error);
