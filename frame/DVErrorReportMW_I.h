#pragma once
// A window's report of a program error. The terminal's main window and the
// chat main window implement it; the report may come from any thread, so an
// implementation only queues the box to its own thread.

class DVErrorReportMW_I
{
public:
    virtual ~DVErrorReportMW_I() = default;
    virtual void ReportError(int code) = 0;
};
