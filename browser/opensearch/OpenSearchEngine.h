#pragma once
// One web search engine as an OpenSearch 1.1 description gives it: the
// result-page and suggestion templates with their methods and parameters,
// the icon, and the term filled into them. Only http and https templates
// make a valid engine. Suggestions and the icon come through the network
// access manager set on the engine; at most one request of each is in
// flight. GUI thread only.

#include <optional>

#include <QImage>
#include <QList>
#include <QMetaType>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

class QNetworkRequest;

// Receives the result requests an engine builds (requestSearchResults).
class SearchRequestHandler
{
public:
    virtual ~SearchRequestHandler() = default;
    virtual void handleSearchRequest(const QNetworkRequest& request, QNetworkAccessManager::Operation operation,
                                     const QByteArray& body) = 0;
};

class OpenSearchEngine final : public QObject
{
    Q_OBJECT

public:
    // Name and value, in document order; values may hold placeholders.
    typedef QPair<QString, QString> Parameter;
    typedef QList<Parameter> Parameters;

    // What a suggestions reply may bring: bytes past the first are not read,
    // entries past the second are dropped.
    static constexpr int MAX_SUGGESTIONS_BYTES = 64 * 1024;
    static constexpr int MAX_SUGGESTIONS = 100;
    // Characters of a file name's base taken from the engine name.
    static constexpr int MAX_FILE_BASE_LENGTH = 64;

    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QString description READ description WRITE setDescription)
    Q_PROPERTY(QString searchUrlTemplate READ searchUrlTemplate WRITE setSearchUrlTemplate)
    Q_PROPERTY(Parameters searchParameters READ searchParameters WRITE setSearchParameters)
    Q_PROPERTY(QString searchMethod READ searchMethod WRITE setSearchMethod)
    Q_PROPERTY(QString suggestionsUrlTemplate READ suggestionsUrlTemplate WRITE setSuggestionsUrlTemplate)
    Q_PROPERTY(Parameters suggestionsParameters READ suggestionsParameters WRITE setSuggestionsParameters)
    Q_PROPERTY(QString suggestionsMethod READ suggestionsMethod WRITE setSuggestionsMethod)
    Q_PROPERTY(bool providesSuggestions READ providesSuggestions)
    Q_PROPERTY(QString imageUrl READ imageUrl WRITE setImageUrl)
    Q_PROPERTY(bool valid READ isValid)
    Q_PROPERTY(QNetworkAccessManager* networkAccessManager READ networkAccessManager WRITE setNetworkAccessManager)

    explicit OpenSearchEngine(QObject* parent = nullptr);
    ~OpenSearchEngine() override;

    // The template with its placeholders filled for the term, which goes in
    // percent-encoded UTF-8; other brace expressions stay as they are.
    static QString fillTemplate(const QString& searchTerm, const QString& searchTemplate);
    // The list of a suggestions reply's body, none when the body is not one.
    static std::optional<QStringList> parseSuggestions(const QByteArray& body);
    // Whether a template names an http or https address.
    static bool isWebTemplate(const QString& urlTemplate);
    // Whether an icon address is a "data:" URL (which may be longer).
    static bool isDataUrl(const QString& url);
    // The file an engine of this name is saved in: letters and digits kept,
    // blanks as "_", at most MAX_FILE_BASE_LENGTH of them ("engine" when none
    // is left), then ".xml"; when that is taken, "_2", "_3", ... before it.
    static QString engineFileName(const QString& name, const QSet<QString>& taken = QSet<QString>());

    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    QString description() const { return m_description; }
    void setDescription(const QString& description) { m_description = description; }
    QString searchUrlTemplate() const { return m_searchUrlTemplate; }
    // A template that is not http or https is kept, logged, and makes the
    // engine invalid.
    void setSearchUrlTemplate(const QString& searchUrlTemplate);
    Parameters searchParameters() const { return m_searchParameters; }
    void setSearchParameters(const Parameters& parameters) { m_searchParameters = parameters; }
    QString searchMethod() const { return m_searchMethod; }
    // "get" or "post" in any case; any other keeps the method.
    void setSearchMethod(const QString& method);
    QString suggestionsUrlTemplate() const { return m_suggestionsUrlTemplate; }
    void setSuggestionsUrlTemplate(const QString& suggestionsUrlTemplate);
    Parameters suggestionsParameters() const { return m_suggestionsParameters; }
    void setSuggestionsParameters(const Parameters& parameters) { m_suggestionsParameters = parameters; }
    QString suggestionsMethod() const { return m_suggestionsMethod; }
    void setSuggestionsMethod(const QString& method);
    QString imageUrl() const { return m_imageUrl; }
    // A new address may be fetched again, even after a failed one.
    void setImageUrl(const QString& imageUrl);
    // Not owned; must outlive the engine's requests (or be unset first).
    QNetworkAccessManager* networkAccessManager() const { return m_networkAccessManager; }
    void setNetworkAccessManager(QNetworkAccessManager* manager) { m_networkAccessManager = manager; }
    SearchRequestHandler* searchRequestHandler() const { return m_searchRequestHandler; }
    // Not owned; must outlive the engine or be unset first.
    void setSearchRequestHandler(SearchRequestHandler* handler) { m_searchRequestHandler = handler; }

    // The file the engine was read from or last saved to, "" for none.
    QString fileName() const { return m_fileName; }
    void setFileName(const QString& fileName) { m_fileName = fileName; }

    bool providesSuggestions() const;
    // A name and an http or https result template (and suggestions, if any,
    // from http or https too).
    bool isValid() const;

    QUrl searchUrl(const QString& searchTerm) const;
    QUrl suggestionsUrl(const QString& searchTerm) const;
    // The form-encoded body of a POST request with these parameters.
    static QByteArray postBody(const QString& searchTerm, const Parameters& parameters);

    // The icon; starts its one download while it is null and none has
    // failed for this address.
    QImage image() const;
    // Sets the icon; without an imageUrl it becomes a PNG data URL.
    void setImage(const QImage& image);

    bool operator==(const OpenSearchEngine& other) const;
    bool operator<(const OpenSearchEngine& other) const;

signals:
    void imageChanged();
    void suggestions(const QStringList& suggestions);

public slots:
    void requestSuggestions(const QString& searchTerm);
    void requestSearchResults(const QString& searchTerm);

private slots:
    void imageObtained();
    void suggestionsObtained();

private:
    QUrl templateUrl(const QString& searchTerm, const QString& urlTemplate, const Parameters& parameters,
                     const QString& method) const;
    void loadImage() const;
    void dropSuggestionsReply();

    QString m_name;
    QString m_description;
    QString m_imageUrl;
    QImage m_image;
    QString m_searchUrlTemplate;
    QString m_suggestionsUrlTemplate;
    Parameters m_searchParameters;
    Parameters m_suggestionsParameters;
    QString m_searchMethod;
    QString m_suggestionsMethod;
    QPointer<QNetworkAccessManager> m_networkAccessManager;
    // Guarded: a manager deleted first takes its replies with it.
    QPointer<QNetworkReply> m_suggestionsReply;
    SearchRequestHandler* m_searchRequestHandler = nullptr;
    QString m_fileName;
    // The icon's download in flight, and whether the address failed.
    mutable QPointer<QNetworkReply> m_imageReply;
    mutable bool m_imageFailed = false;
};

Q_DECLARE_METATYPE(OpenSearchEngine::Parameters)
