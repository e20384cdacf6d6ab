/*
 * Holds one search engine's templates, parameters, methods and icon, and makes requests from them.
 * A term passes through fill, which replaces the placeholders; templateUrl builds the address and
 * postBody the form body. requestSearchResults hands its request to a handler, while
 * requestSuggestions and loadImage use the network manager and end in slots that emit signals.
 * Suggestions and icon each have at most one current reply, which is disconnected before it is
 * aborted, so a dropped one cannot call back. Setters accept unusable templates; isValid is the
 * judge of the whole engine.
 */
#include "OpenSearchEngine.h"

#include <string_view>

#include <QBuffer>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QVariant>

#include "BoundedXmlReader.h"
#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "OpenSearchEngine";

const QString GET_METHOD = QStringLiteral("get");
const QString POST_METHOD = QStringLiteral("post");

bool isWebScheme(const QUrl& url)
{
    // QUrl keeps the scheme in lower case, so a template written with "HTTP" passes too.
    const QString scheme = url.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The term goes into a URL percent-encoded, into a form body as it is
// (the body's encoding follows).
enum class Term { PercentEncoded, Plain };

// The search term goes in last, so typed text is never searched for placeholders: a search for
// "{language}" looks for exactly that.
QString fill(const QString& searchTerm, const QString& searchTemplate, Term term)
{
    // Turns a locale name such as "en_US" into "en-US".
    QString language = QLocale().name();
    language.replace(QLatin1Char('_'), QLatin1Char('-'));

    QString result = searchTemplate;
    result.replace(QLatin1String("{count}"), QLatin1String("20"));
    result.replace(QLatin1String("{startIndex}"), QLatin1String("0"));
    result.replace(QLatin1String("{startPage}"), QLatin1String("0"));
    result.replace(QLatin1String("{language}"), language);
    result.replace(QLatin1String("{inputEncoding}"), QLatin1String("UTF-8"));
    result.replace(QLatin1String("{outputEncoding}"), QLatin1String("UTF-8"));

    // By hand: QString::replace would read "\1" in the name as a back reference.
    static const QRegularExpression source(QStringLiteral("\\{([^\\}]*:|)source\\??\\}"));
    const QString applicationName = QCoreApplication::applicationName();
    QString withSource;
    int done = 0;
    // The pattern takes "{source}", "{source?}" and prefixed forms such as "{a:source}". The text
    // between matches is copied unchanged, with done marking the end of the last match:
    // "q={a:source}&x" and the name App give "q=App&x".
    QRegularExpressionMatchIterator matches = source.globalMatch(result);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        withSource += result.midRef(done, match.capturedStart() - done);
        withSource += applicationName;
        done = match.capturedEnd();
    }
    withSource += result.midRef(done);

    // Latin-1 is enough here, as percent-encoded text is pure ASCII.
    const QString filledTerm =
        term == Term::PercentEncoded ? QString::fromLatin1(QUrl::toPercentEncoding(searchTerm)) : searchTerm;
    withSource.replace(QLatin1String("{searchTerms}"), filledTerm);
    return withSource;
}

// application/x-www-form-urlencoded: blanks as "+", the rest of what is not
// a letter, a digit or one of "*-._" percent-encoded.
QByteArray formEncode(const QString& text)
{
    // Blanks and "*" are exempt from encoding and "~" is forced into it. A typed plus sign is
    // already "%2B" when blanks become "+", so the two stay apart: "a+b c" gives "a%2Bb+c".
    QByteArray encoded = QUrl::toPercentEncoding(text, QByteArrayLiteral(" *"), QByteArrayLiteral("~"));
    encoded.replace(' ', '+');
    return encoded;
}

// Turns an entry that is not a string into text instead of dropping it: the number 12 gives "12",
// and an array or object gives its compact JSON.
QString jsonText(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return value.toVariant().toString();
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Undefined:
        break;
    }
    return QString();
}

// What a description can hold and read back (the reader's limits), so an
// engine that is listed is never lost at the next start.
bool fitsDescription(const QString& text, int maxLength = BoundedXmlReader::MAX_TEXT_LENGTH)
{
    // The length is in UTF-16 units, so a character outside the basic plane counts as two.
    if (text.size() > maxLength)
        return false;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // XML 1.0 cannot hold these characters even as references; below 0x20 it allows only tab,
        // line feed and carriage return.
        if ((u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) || u == 0xFFFE || u == 0xFFFF)
            return false;
    }
    return true;
}

bool fitsDescription(const OpenSearchEngine::Parameters& parameters)
{
    if (parameters.size() > BoundedXmlReader::MAX_PARAMETERS)
        return false;
    for (const OpenSearchEngine::Parameter& parameter : parameters)
        if (!fitsDescription(parameter.first) || !fitsDescription(parameter.second))
            return false;
    return true;
}

} // namespace

// Both methods start as get, which is what stays when a description names no method.
OpenSearchEngine::OpenSearchEngine(QObject* parent)
    : QObject(parent), m_searchMethod(GET_METHOD), m_suggestionsMethod(GET_METHOD)
{
}

OpenSearchEngine::~OpenSearchEngine()
{
    // Nothing of a request in flight may reach a deleted engine, nor need the
    // network any more.
    dropSuggestionsReply();
    if (m_imageReply != nullptr) {
        disconnect(m_imageReply, nullptr, this, nullptr);
        m_imageReply->abort();
        m_imageReply->deleteLater();
    }
}

QString OpenSearchEngine::fillTemplate(const QString& searchTerm, const QString& searchTemplate)
{
    return fill(searchTerm, searchTemplate, Term::PercentEncoded);
}

// Expects the form ["term", ["a", "b"], ...]. The first element is not compared with the term
// asked for, and whatever follows the second is ignored. No value means an unusable body, whereas
// an empty inner array gives an empty list.
std::optional<QStringList> OpenSearchEngine::parseSuggestions(const QByteArray& body)
{
    const QString text = QString::fromUtf8(body).trimmed();
    // A look at the outer brackets turns away bodies such as HTML pages before the parser runs.
    if (text.isEmpty() || !text.startsWith(QLatin1Char('[')) || !text.endsWith(QLatin1Char(']')))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    const QJsonArray top = document.array();
    if (top.size() < 2 || !top.at(1).isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue& value : top.at(1).toArray()) {
        // A longer list is cut off here, not rejected.
        if (list.size() == MAX_SUGGESTIONS)
            break;
        list.append(jsonText(value));
    }
    return list;
}

bool OpenSearchEngine::isWebTemplate(const QString& urlTemplate)
{
    // The scheme comes before any placeholder, so filling cannot change it.
    return isWebScheme(QUrl::fromEncoded(urlTemplate.toUtf8(), QUrl::TolerantMode));
}

// Surrounding blanks and letter case do not matter, so " DATA:" counts as well.
bool OpenSearchEngine::isDataUrl(const QString& url)
{
    return url.trimmed().startsWith(QLatin1String("data:"), Qt::CaseInsensitive);
}

// Keeps letters and digits of any script, turns blanks into underscores and drops the rest, then
// numbers the name until it is free. "C++ Docs!" gives "C_Docs.xml", or "C_Docs_2.xml" when that
// is taken.
QString OpenSearchEngine::engineFileName(const QString& name, const QSet<QString>& taken)
{
    QString base;
    int kept = 0;
    // Goes by whole code points, so the length limit never cuts a surrogate pair in half.
    for (const uint c : name.toUcs4()) {
        if (kept == MAX_FILE_BASE_LENGTH)
            break;
        if (QChar::isSpace(c))
            base += QLatin1Char('_');
        else if (QChar::isLetterOrNumber(c))
            base += QString::fromUcs4(&c, 1);
        else
            continue;
        ++kept;
    }
    // A name of nothing but signs would make the hidden file ".xml".
    if (base.isEmpty())
        base = QStringLiteral("engine");
    QString fileName = base + QLatin1String(".xml");
    for (int number = 2; taken.contains(fileName); ++number)
        fileName = base + QLatin1Char('_') + QString::number(number) + QLatin1String(".xml");
    return fileName;
}

void OpenSearchEngine::setSearchUrlTemplate(const QString& searchUrlTemplate)
{
    // A bad template is logged but still stored; isValid then refuses the engine, and templateUrl
    // gives no address for it. The log takes at most 200 characters of it.
    if (!searchUrlTemplate.isEmpty() && !isWebTemplate(searchUrlTemplate))
        ELLOG_WARN("Result template neither http nor https, engine \"" << m_name.toStdString()
                   << "\" is invalid: " << searchUrlTemplate.left(200).toStdString());
    m_searchUrlTemplate = searchUrlTemplate;
}

void OpenSearchEngine::setSuggestionsUrlTemplate(const QString& suggestionsUrlTemplate)
{
    if (!suggestionsUrlTemplate.isEmpty() && !isWebTemplate(suggestionsUrlTemplate))
        ELLOG_WARN("Suggestions template neither http nor https, engine \"" << m_name.toStdString()
                   << "\" is invalid: " << suggestionsUrlTemplate.left(200).toStdString());
    m_suggestionsUrlTemplate = suggestionsUrlTemplate;
}

// An empty or unknown method leaves the earlier one in place. The value is stored in lower case
// because later comparisons with the two constants are case-sensitive.
void OpenSearchEngine::setSearchMethod(const QString& method)
{
    const QString lower = method.toLower();
    if (lower == GET_METHOD || lower == POST_METHOD)
        m_searchMethod = lower;
}

void OpenSearchEngine::setSuggestionsMethod(const QString& method)
{
    const QString lower = method.toLower();
    if (lower == GET_METHOD || lower == POST_METHOD)
        m_suggestionsMethod = lower;
}

void OpenSearchEngine::setImageUrl(const QString& imageUrl)
{
    // Setting the same address again changes nothing, so one that failed stays marked as failed.
    if (imageUrl == m_imageUrl)
        return;
    m_imageUrl = imageUrl;
    // The failure belonged to the old address; the new one may be tried.
    m_imageFailed = false;
    // A download still running for the old address must not deliver its picture for the new one.
    if (m_imageReply != nullptr) {
        disconnect(m_imageReply, nullptr, this, nullptr);
        m_imageReply->abort();
        m_imageReply->deleteLater();
        m_imageReply = nullptr;
    }
}

bool OpenSearchEngine::providesSuggestions() const
{
    return !m_suggestionsUrlTemplate.isEmpty();
}

// Needs a name and a web template for results. Suggestions are optional, but a template given for
// them must be a web address too, and every text must fit what the reader accepts.
bool OpenSearchEngine::isValid() const
{
    if (m_name.isEmpty() || m_searchUrlTemplate.isEmpty() || !isWebTemplate(m_searchUrlTemplate))
        return false;
    if (providesSuggestions() && !isWebTemplate(m_suggestionsUrlTemplate))
        return false;
    return fitsDescription(m_name) && fitsDescription(m_description) && fitsDescription(m_searchUrlTemplate) &&
           fitsDescription(m_suggestionsUrlTemplate) && fitsDescription(m_searchParameters) &&
           fitsDescription(m_suggestionsParameters) &&
           fitsDescription(m_imageUrl, isDataUrl(m_imageUrl) ? BoundedXmlReader::MAX_DATA_URL_LENGTH
                                                              : BoundedXmlReader::MAX_TEXT_LENGTH);
}

// Returns an empty URL for anything unusable, which callers take as nothing to send. With get, the
// parameters follow the template's own query: a template ending in "?a=1", the pair q and
// "{searchTerms}", and the term "x y" end in "?a=1&q=x%20y". With post they are left out here and
// go into the body.
QUrl OpenSearchEngine::templateUrl(const QString& searchTerm, const QString& urlTemplate,
                                   const Parameters& parameters, const QString& method) const
{
    if (urlTemplate.isEmpty())
        return QUrl();
    QUrl url = QUrl::fromEncoded(fillTemplate(searchTerm, urlTemplate).toUtf8(), QUrl::TolerantMode);
    // Whatever the engine came from, a search never runs script or opens a file.
    if (!isWebScheme(url))
        return QUrl();
    if (method != POST_METHOD && !parameters.isEmpty()) {
        QUrlQuery query(url);
        // QUrlQuery takes percent sequences as already encoded, so the filled-in term is not
        // encoded a second time.
        for (const Parameter& parameter : parameters)
            query.addQueryItem(parameter.first, fillTemplate(searchTerm, parameter.second));
        url.setQuery(query);
    }
    return url;
}

QUrl OpenSearchEngine::searchUrl(const QString& searchTerm) const
{
    return templateUrl(searchTerm, m_searchUrlTemplate, m_searchParameters, m_searchMethod);
}

QUrl OpenSearchEngine::suggestionsUrl(const QString& searchTerm) const
{
    return templateUrl(searchTerm, m_suggestionsUrlTemplate, m_suggestionsParameters, m_suggestionsMethod);
}

// Joins the encoded pairs with "&": q with "{searchTerms}" and the term "a b" gives "q=a+b". The
// term is filled in plain because formEncode then encodes the whole value; encoded beforehand, its
// blank would end up as "%2520".
QByteArray OpenSearchEngine::postBody(const QString& searchTerm, const Parameters& parameters)
{
    QByteArray body;
    for (const Parameter& parameter : parameters) {
        if (!body.isEmpty())
            body += '&';
        body += formEncode(parameter.first) + '=' + formEncode(fill(searchTerm, parameter.second, Term::Plain));
    }
    return body;
}

void OpenSearchEngine::requestSuggestions(const QString& searchTerm)
{
    if (searchTerm.isEmpty() || !providesSuggestions() || m_networkAccessManager.isNull())
        return;
    // A new request replaces the unfinished one, so an answer to an earlier term cannot arrive
    // after it.
    dropSuggestionsReply();
    const QUrl url = suggestionsUrl(searchTerm);
    if (url.isEmpty())
        return;
    QNetworkRequest request(url);
    if (m_suggestionsMethod == GET_METHOD) {
        m_suggestionsReply = m_networkAccessManager->get(request);
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        m_suggestionsReply =
            m_networkAccessManager->post(request, postBody(searchTerm, m_suggestionsParameters));
    }
    connect(m_suggestionsReply, &QNetworkReply::finished, this, &OpenSearchEngine::suggestionsObtained);
    // A reply past the limit is read no further.
    connect(m_suggestionsReply, &QNetworkReply::readyRead, this, [this] {
        // Nothing is read before the reply finishes, so the bytes available are all that has
        // arrived so far. A body of exactly the limit still passes.
        if (m_suggestionsReply != nullptr && m_suggestionsReply->bytesAvailable() > MAX_SUGGESTIONS_BYTES) {
            ELLOG_WARN("Suggestions of \"" << m_name.toStdString() << "\" longer than " << MAX_SUGGESTIONS_BYTES
                                           << " bytes, dropped");
            dropSuggestionsReply();
        }
    });
}

void OpenSearchEngine::dropSuggestionsReply()
{
    if (m_suggestionsReply == nullptr)
        return;
    // abort emits finished at once; without disconnecting first, suggestionsObtained would run for
    // the reply being dropped.
    disconnect(m_suggestionsReply, nullptr, this, nullptr);
    m_suggestionsReply->abort();
    // Not deleted directly, since this can be called from the reply's own readyRead signal.
    m_suggestionsReply->deleteLater();
    m_suggestionsReply = nullptr;
}

void OpenSearchEngine::suggestionsObtained()
{
    QNetworkReply* reply = m_suggestionsReply.data();
    // Turns away a call that does not come from the current reply.
    if (reply == nullptr || sender() != reply)
        return;
    // One byte more than the limit is enough to tell a body that is too long from one that just
    // fits.
    const QByteArray body = reply->read(MAX_SUGGESTIONS_BYTES + 1);
    reply->close();
    reply->deleteLater();
    // Cleared before the signal goes out, so a slot that asks for new suggestions finds no
    // finished reply to drop.
    m_suggestionsReply = nullptr;
    if (body.size() > MAX_SUGGESTIONS_BYTES)
        return;
    const std::optional<QStringList> list = parseSuggestions(body);
    // An unusable body emits nothing, while an empty list is emitted and can clear what is shown.
    if (list)
        emit suggestions(*list);
}

// Sends nothing itself but passes request, operation and body to the handler. Without a handler, a
// term or a usable address it does nothing.
void OpenSearchEngine::requestSearchResults(const QString& searchTerm)
{
    if (m_searchRequestHandler == nullptr || searchTerm.isEmpty())
        return;
    const QUrl url = searchUrl(searchTerm);
    if (url.isEmpty())
        return;
    QNetworkRequest request(url);
    if (m_searchMethod == POST_METHOD) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        m_searchRequestHandler->handleSearchRequest(request, QNetworkAccessManager::PostOperation,
                                                    postBody(searchTerm, m_searchParameters));
    } else {
        // The parameters are already in the URL, hence the empty body.
        m_searchRequestHandler->handleSearchRequest(request, QNetworkAccessManager::GetOperation, QByteArray());
    }
}

// Returns at once with what is there, at first a null image. Asking for it starts the download,
// and imageChanged tells when to ask again.
QImage OpenSearchEngine::image() const
{
    if (m_image.isNull())
        loadImage();
    return m_image;
}

void OpenSearchEngine::loadImage() const
{
    // One download at a time, and none again for an address that failed:
    // each paint of a missing icon asks for it.
    if (m_networkAccessManager.isNull() || m_imageUrl.isEmpty() || m_imageReply != nullptr || m_imageFailed)
        return;
    const QUrl url = QUrl::fromEncoded(m_imageUrl.toUtf8());
    // A description from a page must not make us open local files or devices.
    if (!isWebScheme(url) && url.scheme() != QLatin1String("data")) {
        ELLOG_WARN("Icon of \"" << m_name.toStdString() << "\" neither http, https nor data, not fetched");
        // Marked as failed so that the warning is not logged again at each paint.
        m_imageFailed = true;
        return;
    }
    // connect needs a receiver that is not const; the engine's picture changes later in the slot,
    // not during this const call.
    OpenSearchEngine* self = const_cast<OpenSearchEngine*>(this);
    m_imageReply = m_networkAccessManager->get(QNetworkRequest(url));
    connect(m_imageReply, &QNetworkReply::finished, self, &OpenSearchEngine::imageObtained);
}

void OpenSearchEngine::imageObtained()
{
    QNetworkReply* reply = qobject_cast<QNetworkReply*>(sender());
    if (reply == nullptr)
        return;
    const QByteArray bytes = reply->readAll();
    reply->close();
    reply->deleteLater();
    // A reply that is no longer the current one is tidied away, but its picture is not used.
    if (reply != m_imageReply)
        return;
    m_imageReply = nullptr;
    // An empty body marks the address as failed and emits nothing, as the picture has not changed.
    if (bytes.isEmpty()) {
        m_imageFailed = true;
        return;
    }
    QImage image;
    // Bytes that are no picture leave a null image; without the mark the next call of image would
    // download them again.
    if (!image.loadFromData(bytes))
        m_imageFailed = true;
    m_image = image;
    emit imageChanged();
}

// An engine without an icon address gets the picture itself as a PNG data URL, so that a saved
// description can carry it. An address already set is kept.
void OpenSearchEngine::setImage(const QImage& image)
{
    if (m_imageUrl.isEmpty()) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::ReadWrite);
        // Saving fails for a null image, and the address then stays empty.
        if (image.save(&buffer, "PNG")) {
            // Base64 makes four characters of three bytes, so a PNG of 30000 bytes gives 40000
            // characters plus the 22 of the prefix.
            const QString url = QLatin1String("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
            // Longer, it would make the saved description unreadable.
            if (url.size() <= BoundedXmlReader::MAX_DATA_URL_LENGTH)
                m_imageUrl = url;
            else
                ELLOG_WARN("Icon of \"" << m_name.toStdString() << "\" too large for a data URL, not kept in the file");
        }
    }
    m_image = image;
    emit imageChanged();
}

// The loaded picture and any reply in flight do not count.
bool OpenSearchEngine::operator==(const OpenSearchEngine& other) const
{
    return m_name == other.m_name && m_description == other.m_description && m_imageUrl == other.m_imageUrl &&
           m_searchUrlTemplate == other.m_searchUrlTemplate &&
           m_suggestionsUrlTemplate == other.m_suggestionsUrlTemplate &&
           m_searchParameters == other.m_searchParameters && m_suggestionsParameters == other.m_suggestionsParameters;
}

// Orders by name alone and by character code, so "Z" comes before "a". Two engines of the same
// name rank equal here even if they differ otherwise.
bool OpenSearchEngine::operator<(const OpenSearchEngine& other) const
{
    return m_name < other.m_name;
}
