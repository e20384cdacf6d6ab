#pragma once
// The one exception type of the base library: a trace of records saying where
// an error passed and what went wrong. Thrown by value, caught by reference.
// Printing a trace consumes its records. Not thread-safe; one owner at a time.
//
//   try { CommonFunction::StrToUL(text); }
//   catch (ELException& e) { ELLOG_ERROR(e); }

#include <cstdint>
#include <deque>
#include <ostream>
#include <string>

struct ELExceptionRecord
{
    bool kind = false;          // true: position record; false: error record
    std::string className;
    std::string function;
    std::string objectName;
    int32_t errorCode = 0;
    std::string errorText;
    std::string sourceFile;
    int32_t line = 0;
};

class ELException
{
public:
    ELException(const std::string& sourceFile, int32_t line);
    ELException(const std::string& className, const std::string& function,
                const std::string& objectName, int32_t errorCode,
                const std::string& errorText);

    ELException WithPosition(const std::string& sourceFile, int32_t line);
    ELException WithError(const std::string& className, const std::string& function,
                          const std::string& objectName, int32_t errorCode,
                          const std::string& errorText);

    // Writes the trace to standard output; takes the records out.
    void Print();

    std::size_t size() const { return m_records.size(); }
    bool empty() const { return m_records.empty(); }
    const ELExceptionRecord& front() const { return m_records.front(); }
    void pop_front() { m_records.pop_front(); }
    void push_back(const ELExceptionRecord& record) { m_records.push_back(record); }

private:
    static ELExceptionRecord PositionRecord(const std::string& sourceFile, int32_t line);
    static ELExceptionRecord ErrorRecord(const std::string& className, const std::string& function,
                                         const std::string& objectName, int32_t errorCode,
                                         const std::string& errorText);

    // Printing through a const reference still consumes: the trace is written once.
    mutable std::deque<ELExceptionRecord> m_records;

    friend std::ostream& operator<<(std::ostream& os, const ELException& e);
};

// Writes the trace and takes the records out of the exception.
std::ostream& operator<<(std::ostream& os, const ELException& e);

// Throw-site helpers: the position is this source file and line.
#define EL_THROW_POSITION() throw ELException(__FILE__, __LINE__)
#define EL_RETHROW_POSITION(e) throw (e).WithPosition(__FILE__, __LINE__)
