/*
 * Xerces calls these methods during a parse; errors and fatal errors both go through report and
 * set the same flag, which stays set until resetErrors.
 */
#include "DOMTreeErrorReporter.h"

#include <iostream>

#include <xercesc/sax/SAXParseException.hpp>

#include "MetaXMLParser.h"

namespace {

void report(const char* kind, const XERCES_CPP_NAMESPACE::SAXParseException& exc)
{
    std::cerr << kind << "\"" << CharText(exc.getSystemId()).str() << "\", line " << exc.getLineNumber()
              << ", column " << exc.getColumnNumber() << "\n   Message: " << CharText(exc.getMessage()).str()
              << std::endl;
}

} // namespace

void DOMTreeErrorReporter::warning(const XERCES_CPP_NAMESPACE::SAXParseException&)
{
}

void DOMTreeErrorReporter::error(const XERCES_CPP_NAMESPACE::SAXParseException& exc)
{
    // Nothing is thrown here, so a caller learns of the error by asking getSawErrors.
    m_errorsSeen = true;
    report("Error at file ", exc);
}

void DOMTreeErrorReporter::fatalError(const XERCES_CPP_NAMESPACE::SAXParseException& exc)
{
    m_errorsSeen = true;
    report("Fatal Error at file ", exc);
}
