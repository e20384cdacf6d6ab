#pragma once
// Translation files for the language tests, compiled by lrelease when a test
// asks for them: each holds the text "which" (context "LanguageFixture")
// translated to a mark of its own, so a test tells which file was loaded.
// GUI thread only.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace TranslationFixtures {

inline QString Escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// Writes <folder>/<name>.qm with "which" → mark, plus the Languages dialog's
// texts in Chinese for a "zh" one; false when lrelease fails.
inline bool CompileTranslation(const QString& folder, const QString& name, const QString& mark)
{
    QDir().mkpath(folder);
    QString ts = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\">\n"
                                "<context><name>LanguageFixture</name><message><source>which</source>"
                                "<translation>%1</translation></message></context>\n")
                     .arg(Escaped(mark));
    if (name.startsWith(QStringLiteral("zh"))) {
        ts += QStringLiteral("<context><name>AcceptLanguageDialog</name>");
        const char* const dialog[][2] = {{"Languages", "语言"},
                                         {"Languages: in order of preference:", "语言（按优先顺序）："},
                                         {"Move &Up", "上移(&U)"},
                                         {"Move &Down", "下移(&D)"},
                                         {"&Remove", "删除(&R)"},
                                         {"Add...", "添加..."}};
        for (const auto& text : dialog)
            ts += QStringLiteral("<message><source>%1</source><translation>%2</translation></message>")
                      .arg(Escaped(QString::fromUtf8(text[0])), Escaped(QString::fromUtf8(text[1])));
        ts += QStringLiteral("</context>\n");
    }
    ts += QStringLiteral("</TS>\n");
    const QString tsPath = folder + QLatin1Char('/') + name + QStringLiteral(".ts");
    QFile file(tsPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(ts.toUtf8()) < 0)
        return false;
    file.close();
    QProcess lrelease;
    lrelease.start(QStringLiteral(DV_LRELEASE),
                   {QStringLiteral("-silent"), tsPath, QStringLiteral("-qm"),
                    folder + QLatin1Char('/') + name + QStringLiteral(".qm")});
    const bool ok = lrelease.waitForFinished(30000) && lrelease.exitStatus() == QProcess::NormalExit &&
                    lrelease.exitCode() == 0;
    QFile::remove(tsPath);
    return ok;
}

// What the installed translators make of the fixture text: the loaded
// file's mark, or "which" untranslated.
inline QString LoadedMark()
{
    return QCoreApplication::translate("LanguageFixture", "which");
}

// The warnings logged while it lives (one capture at a time).
class WarningCapture final
{
public:
    WarningCapture()
    {
        sink() = &m_lines;
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg && sink() != nullptr)
                sink()->append(text);
        });
    }
    ~WarningCapture()
    {
        qInstallMessageHandler(nullptr);
        sink() = nullptr;
    }
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;

    const QStringList& lines() const { return m_lines; }

private:
    static QStringList*& sink()
    {
        static QStringList* lines = nullptr;
        return lines;
    }
    QStringList m_lines;
};

} // namespace TranslationFixtures
