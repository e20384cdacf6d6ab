#pragma once
// Writes an engine as the OpenSearch 1.1 description that
// OpenSearchDescriptionReader reads back into an equal engine. Any thread.

#include <QXmlStreamWriter>

class OpenSearchEngine;
class QIODevice;

class OpenSearchDescriptionWriter final : public QXmlStreamWriter
{
public:
    OpenSearchDescriptionWriter();

    // False for a null engine or a device that is closed and does not open
    // for writing; the device's own write errors are not checked.
    bool write(QIODevice* device, const OpenSearchEngine* engine);
};
