#pragma once
// The error handler of an XML parse: ignores warnings, prints each error and
// fatal error on standard error and remembers that one was seen. Used by
// MetaXMLParser only; the thread of the parse.

#include <xercesc/sax/ErrorHandler.hpp>

class DOMTreeErrorReporter final : public XERCES_CPP_NAMESPACE::ErrorHandler
{
public:
    void warning(const XERCES_CPP_NAMESPACE::SAXParseException& exc) override;
    void error(const XERCES_CPP_NAMESPACE::SAXParseException& exc) override;
    void fatalError(const XERCES_CPP_NAMESPACE::SAXParseException& exc) override;
    void resetErrors() override { m_errorsSeen = false; }

    bool getSawErrors() const { return m_errorsSeen; }

private:
    bool m_errorsSeen = false;
};
