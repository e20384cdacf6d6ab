/*
 * Builds and prints the trace that an exception carries. A constructor puts in the first record,
 * WithPosition and WithError append more, and both printing functions take records from the front,
 * so they appear in the order they were added. The kind flag decides which fields are filled and
 * which are printed.
 */
#include "ELException.h"

#include <cstdio>

ELException::ELException(const std::string& sourceFile, int32_t line)
{
    m_records.push_back(PositionRecord(sourceFile, line));
}

ELException::ELException(const std::string& className, const std::string& function,
                         const std::string& objectName, int32_t errorCode,
                         const std::string& errorText)
{
    m_records.push_back(ErrorRecord(className, function, objectName, errorCode, errorText));
}

ELException ELException::WithPosition(const std::string& sourceFile, int32_t line)
{
    m_records.push_back(PositionRecord(sourceFile, line));
    // Returns a copy with its own records, which EL_RETHROW_POSITION throws; printing that copy
    // leaves this object's records in place.
    return *this;
}

ELException ELException::WithError(const std::string& className, const std::string& function,
                                   const std::string& objectName, int32_t errorCode,
                                   const std::string& errorText)
{
    m_records.push_back(ErrorRecord(className, function, objectName, errorCode, errorText));
    return *this;
}

void ELException::Print()
{
    // The count is printed before the loop, which empties the deque.
    std::printf("Exception trace: %d\n", static_cast<int>(m_records.size()));
    while (!m_records.empty()) {
        // This must be a copy, since pop_front destroys the element that front refers to.
        const ELExceptionRecord r = m_records.front();
        m_records.pop_front();
        if (r.kind)
            std::printf("File: %s, line: %d\n", r.sourceFile.c_str(), r.line);
        else
            std::printf("\t%s(%s).%s \terror %d: \t%s\n", r.className.c_str(), r.objectName.c_str(),
                        r.function.c_str(), r.errorCode, r.errorText.c_str());
    }
}

ELExceptionRecord ELException::PositionRecord(const std::string& sourceFile, int32_t line)
{
    ELExceptionRecord r;
    r.kind = true;
    r.sourceFile = sourceFile;
    r.line = line;
    return r;
}

ELExceptionRecord ELException::ErrorRecord(const std::string& className, const std::string& function,
                                           const std::string& objectName, int32_t errorCode,
                                           const std::string& errorText)
{
    // kind keeps its default of false, which marks an error record; sourceFile and line stay
    // unset.
    ELExceptionRecord r;
    r.className = className;
    r.function = function;
    r.objectName = objectName;
    r.errorCode = errorCode;
    r.errorText = errorText;
    return r;
}

std::ostream& operator<<(std::ostream& os, const ELException& e)
{
    os << "Exception trace: " << e.m_records.size() << std::endl;
    // A second print of the same object writes just the heading with a count of 0. The same holds
    // after Print, as both drain the same deque.
    while (!e.m_records.empty()) {
        const ELExceptionRecord r = e.m_records.front();
        e.m_records.pop_front();
        if (r.kind)
            os << "File: " << r.sourceFile << " line: " << r.line << std::endl;
        else
            os << "\t" << r.className << "(" << r.objectName << ")." << r.function << " \terror "
               << r.errorCode << ": \t" << r.errorText << std::endl;
    }
    return os;
}
