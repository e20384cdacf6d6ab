#pragma once
// The reader of "/futures_front.cf", the simulated futures front's file in
// the application folder (its form: README.md beside this header). Texts in
// the file are UTF-8 with %XX escapes; the configuration holds them as
// GB2312. One call on any thread.
//
//   FuturesSim::FuturesFrontConfig config;
//   std::string error;
//   if (!FuturesSim::LoadFuturesFrontFile(appDir + "/futures_front.cf", config, error)) log(error);

#include <istream>
#include <string>

#include "FuturesFront.h"

namespace FuturesSim {

// Limits of the file, checked before anything is kept.
inline constexpr int FRONT_MIN_ITERATIONS = 1000;
// A login derives its key at the file's count: a million rounds keep it
// well under a second.
inline constexpr int FRONT_MAX_ITERATIONS = 1000000;
inline constexpr std::size_t FRONT_MAX_FILE_BYTES = std::size_t(64) << 20;
inline constexpr std::size_t FRONT_MAX_TEXT = 1 << 20;  // one settlement statement or notice, in bytes
inline constexpr std::size_t FRONT_MAX_RECORDS = 10000;  // of each kind
inline constexpr std::size_t FRONT_MAX_FRONTS = 64;

// False with `error` naming the entry (and what it must be) for the first bad
// one; `config` is then left as it was. 'include names are looked up in `folder`.
bool ReadFuturesFrontFile(std::istream& in, FuturesFrontConfig& config, std::string& error,
                          const std::string& folder = std::string());
// False with "missing" in `error` when there is no such file, and for a file
// past FRONT_MAX_FILE_BYTES.
bool LoadFuturesFrontFile(const std::string& path, FuturesFrontConfig& config, std::string& error);

} // namespace FuturesSim
