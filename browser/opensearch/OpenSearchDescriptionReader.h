#pragma once
// Reads an OpenSearch 1.1 description (with the parameters extension's
// "Param" and "Parameter" elements) into a new engine, within the limits of
// BoundedXmlReader. The engine is never null: whether to keep it is the
// caller's, by isValid(). Malformed XML keeps what was read before it; a
// document past a limit gives an empty, invalid engine. Any thread; the
// engine then belongs to the caller and lives on the caller's thread.

#include "BoundedXmlReader.h"
#include "OpenSearchEngine.h"

class QIODevice;

class OpenSearchDescriptionReader final : public BoundedXmlReader
{
    Q_DECLARE_TR_FUNCTIONS(OpenSearchDescriptionReader)

public:
    static const QString OPENSEARCH_NAMESPACE;
    static const QString PARAMETERS_NAMESPACE;

    OpenSearchDescriptionReader() = default;

    // A new engine without parent, owned by the caller; the device is opened
    // for reading when it is closed.
    OpenSearchEngine* read(QIODevice* device);
    OpenSearchEngine* read(const QByteArray& bytes);

private:
    OpenSearchEngine* readEngine();
    OpenSearchEngine::Parameters readParameters();
};
