#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTranslator>
#include <QXmlStreamReader>

#include "TestSupport.h"

namespace Catalogue_test {

namespace {

struct Message
{
    QString context;
    QString source;
    QString comment;
    bool numerus = false;
    bool unfinished = false;
};

// The messages of a .ts file; false when it cannot be read whole.
bool ReadMessages(const QString& path, std::vector<Message>& messages)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader xml(&file);
    QString context;
    Message message;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringRef name = xml.name();
        if (name == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (name == QLatin1String("message")) {
            message = Message{context, {}, {}, xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes"),
                              false};
        } else if (name == QLatin1String("source")) {
            message.source = xml.readElementText();
        } else if (name == QLatin1String("comment")) {
            message.comment = xml.readElementText();
        } else if (name == QLatin1String("translation")) {
            message.unfinished = xml.attributes().value(QLatin1String("type")) == QLatin1String("unfinished");
            // The translation is the last child lupdate writes for a message.
            messages.push_back(message);
            xml.skipCurrentElement();
        }
    }
    return !xml.hasError();
}

QString Describe(const Message& message)
{
    return message.context + QStringLiteral(": \"") + message.source + QStringLiteral("\"");
}

// Every text the sources pass through tr() or translate() finds its Chinese
// form in the compiled catalogue, so a text added to the code without one
// fails here rather than showing English in the Chinese interface.
TEST(Catalogue, EveryTextOfTheProgramsHasItsChineseForm)
{
    TestSupport::TempDir temp;
    const std::string scanned = temp.file("scan.ts");
    std::vector<std::string> command{DV_LUPDATE, "-silent", "-locations", "none"};
    for (const QString& folder : QStringLiteral(DV_TRANSLATED_FOLDERS).split(QLatin1Char(',')))
        command.push_back(DV_SOURCE_DIR "/" + folder.toStdString());
    command.insert(command.end(), {"-ts", scanned});
    const TestSupport::CommandResult lupdate = TestSupport::RunCommand(command);
    ASSERT_EQ(lupdate.exitCode, 0) << lupdate.output;

    std::vector<Message> messages;
    ASSERT_TRUE(ReadMessages(QString::fromStdString(scanned), messages));
    // A scan that found nothing would pass everything.
    ASSERT_GT(messages.size(), 100u);

    QTranslator catalogue;
    ASSERT_TRUE(catalogue.load(QStringLiteral(DV_TRANSLATION_QM)));
    QStringList untranslated;
    for (const Message& message : messages) {
        const QByteArray context = message.context.toUtf8();
        const QByteArray source = message.source.toUtf8();
        const QByteArray comment = message.comment.toUtf8();
        if (catalogue
                .translate(context.constData(), source.constData(), comment.isEmpty() ? nullptr : comment.constData(),
                           message.numerus ? 1 : -1)
                .isEmpty())
            untranslated << Describe(message);
    }
    EXPECT_TRUE(untranslated.isEmpty()) << untranslated.size() << " of " << messages.size()
                                        << " texts lack their Chinese form (run the lupdate command of "
                                           "translations/CMakeLists.txt and translate them):\n"
                                        << untranslated.join(QLatin1Char('\n')).toStdString();
}

// lrelease compiles an unfinished translation that has a text, so the lookup
// above would take a guess of lupdate's for a finished one.
TEST(Catalogue, NoTranslationIsLeftUnfinished)
{
    std::vector<Message> messages;
    ASSERT_TRUE(ReadMessages(QStringLiteral(DV_TRANSLATION_TS), messages));
    QStringList unfinished;
    for (const Message& message : messages)
        if (message.unfinished)
            unfinished << Describe(message);
    EXPECT_TRUE(unfinished.isEmpty()) << unfinished.join(QLatin1Char('\n')).toStdString();
}

} // namespace

} // namespace Catalogue_test
