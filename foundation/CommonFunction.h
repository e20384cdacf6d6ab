#pragma once
// Stateless text, number and code-page functions of the base library, random
// numbers and a few shell helpers. The parsers throw ELException on bad input.
// Reentrant, except where a function says otherwise.
//
// Narrow texts are code page 936 (GBK); wide texts are std::wstring.

#include <cstddef>
#include <cstdint>
#include <string>

namespace CommonFunction {

// Decimal text to number. REQUIRES nothing; throws ELException on bad input.
uint32_t StrToUL(const std::string& str);       // wraps modulo 2^32
uint32_t StrToULong(const std::string& str);    // as StrToUL, other error texts
unsigned char StrToUC(const std::string& str);  // 0..255, at most 3 characters
int32_t StrToINT(const std::string& strRe);     // optional "-", stops at "." or NUL
double StrToDouble(const std::string& str);
int32_t WStrToINT(const std::wstring& str);
uint32_t WStrToULong(const std::wstring& str);
double WStrToDouble(const std::wstring& str);

// Number to text.
std::string UIntToStr(unsigned value, int width);   // width 1, 2, 3 pad with zeros
std::wstring UIntToWStr(unsigned value, int width);
std::string IntToStr(int value);
std::wstring IntToWStr(int value);
std::string ULongToStr(unsigned long value);
std::wstring ULongToWStr(unsigned long value);
std::string ULongToStr02(unsigned long value);
std::string ULongToStr6(unsigned long value);
std::string DoubleToStr(double value, int precision);  // 1, 3, 4; else 2
std::string DoubleToStr1(double value);
std::string DoubleToStr2(double value);
std::string DoubleToStr3(double value);
std::string DoubleToStr4(double value);
std::wstring DoubleToWStr1(double value);
std::wstring DoubleToWStr2(double value);
std::wstring DoubleToWStr3(double value);
std::wstring DoubleToWStr4(double value);

// Code pages. The buffer forms clear the whole buffer first and return the
// bytes (or wide characters) written with the terminator, 0 when the text does
// not fit (the buffer is then left empty).
std::string WStrToStr(const std::wstring& str);          // to code page 936
std::wstring StrToWStr(const std::string& str);          // byte by byte, for ASCII texts
std::size_t WStrToGBK(const std::wstring& str, char* buffer, std::size_t size);
void GBKToWStr(const std::string& str, wchar_t* buffer, std::size_t size);
std::size_t WStrToUTF8(const std::wstring& str, char* buffer, std::size_t size);
std::size_t UTF8ToWStr(const std::string& str, wchar_t* buffer, std::size_t size);
std::size_t UTF8ToGBK(const std::string& str, char* buffer, std::size_t size);
// Copies count bytes of the text (its terminator included when count reaches
// it); never reads past the terminator, zero-fills the rest. Returns count.
std::size_t StrCopyBytes(const std::string& str, char* buffer, std::size_t count);
char WCharToChar(wchar_t ch);
wchar_t CharToWChar(char ch);

// Random numbers from a per-thread 15-bit generator (0..32767).
int Rand15();
// A number from min to max, both included (never max + 1).
unsigned RandomRange(unsigned min, unsigned max);
bool RandomBool();
// A number from uiMin to uiMax that this process never returned before; throws
// ELException once 100 draws in a row hit used numbers. Any thread.
unsigned UnrepeatRand(unsigned uiMin, unsigned uiMax);

// Waits for one key on the console and returns its code.
int PressAnyKey();
// Opens a file or program with the desktop's default application; returns a
// value above 32 on success, as the shell did.
int RunProgram(const std::wstring& path);
int EditFile(const std::wstring& path);
// 0 and "XX-XX-XX-XX-XX-XX" of the first non-loopback adapter, or a non-zero code.
int GetMACAddress(std::string& out);

} // namespace CommonFunction

// Seeds this thread's generator with the current time in seconds.
void SeedRandom();
