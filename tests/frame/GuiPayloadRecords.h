#pragma once
// The two records only the GUI loop consumes, as the tests build them until
// the frame's own payload records land beside the program's pools.

#include <string>

struct AppendLogRequest
{
    std::wstring title;
    std::wstring text;
};

struct AdviceRequest
{
    std::wstring recipient;
    std::wstring title;
    std::wstring text;
};
