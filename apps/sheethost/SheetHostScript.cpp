/*
 * Runs a line-by-line script against the spreadsheet's object model with an add-in attached. Load
 * finds the add-in's library and entry points, Connect creates its connection object and gives it
 * the application, and then Run or RunDescriptor passes lines through runFeed and runOne to
 * runLine. While a line is held up in a dialog, a timer lets watchDialogs take the following lines
 * from the same feed, so runOne can nest; m_running, m_failed, m_quitAsked and m_fed carry the
 * state between those levels. Load has to succeed before Connect, which calls through the pointers
 * it sets.
 */
#include "SheetHostScript.h"

#include <istream>
#include <ostream>
#include <thread>

#include <dlfcn.h>

#include <QCoreApplication>
#include <QDir>
#include <QDialog>
#include <QEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSettings>
#include <QString>
#include <QTimer>

#include "SheetBookFile.h"
#include "SheetClassRegistry.h"
#include "SheetHostDialogs.h"
#include "SheetMembers.h"

namespace sheethost {

using namespace sheetapp;

namespace {

// How often a line waiting inside a dialog looks for that dialog.
constexpr int DIALOG_WATCH_MS = 10;
// Bounds a wait that a test expects to end (a failure only).
constexpr int WAIT_BOUND_MS = 20000;

std::wstring wide(const std::string& utf8) { return QString::fromUtf8(utf8.c_str()).toStdWString(); }
std::string narrow(const std::wstring& text) { return QString::fromStdWString(text).toUtf8().toStdString(); }

// Where the user's unsaved changes to a workbook go when nobody is there to
// ask: beside its file as "<name>.unsaved<ext>" (then "-2", "-3", ... so an
// earlier one stays), or in the home folder for a workbook never saved.
QString keptCopyPath(Workbook* book, bool overOffice)
{
    const QString full = QString::fromStdString(book->FullName().value);
    QString folder, stem, extension;
    if (full.isEmpty()) {
        folder = QDir::homePath();
        stem = QString::fromStdWString(book->Name().value);
        extension = overOffice ? QStringLiteral(".ods") : QStringLiteral(".dvbook");
    } else {
        const QFileInfo file(full);
        folder = file.absolutePath();
        const QString name = file.fileName();
        // Only the last dot counts: "a.b.ods" splits into "a.b" and ".ods", giving
        // "a.b.unsaved.ods". A name without a dot, or with its only dot in front, is taken whole
        // as the stem and has no extension.
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        stem = dot > 0 ? name.left(dot) : name;
        extension = dot > 0 ? name.mid(dot) : QString();
        if (file.isDir())
            extension = QStringLiteral(".dvbook");   // a TSV folder's copy is one file
    }
    QString path = folder + QLatin1Char('/') + stem + QStringLiteral(".unsaved") + extension;
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = folder + QLatin1Char('/') + stem + QStringLiteral(".unsaved-") + QString::number(n) + extension;
    return path;
}

// On failure *out keeps its earlier value, which lets a caller preset a default. A number outside
// the range of int fails as well.
bool toInt(const std::string& word, std::int32_t* out)
{
    bool ok = false;
    const int v = QString::fromStdString(word).toInt(&ok);
    if (ok)
        *out = v;
    return ok;
}

// detail: every attribute, "name=value" after the caption.
void printControls(std::ostream& out, CommandBarControls* controls, int depth, bool detail)
{
    // Every model call may fail (a thread closed what was found): nothing is
    // dereferenced unchecked.
    if (!controls)
        return;
    const std::int32_t n = controls->Count().value;
    for (std::int32_t i = 1; i <= n; ++i) {
        auto control = controls->Item(i).value;
        if (!control)
            continue;
        out << std::string(static_cast<std::size_t>(depth) * 2, ' ')
            << (control->Type() == ControlType::Popup ? "popup " : "button ") << narrow(control->Caption().value);
        // Null for a control that is no button. The detailed form then leaves out the state, and
        // the plain form prints neither [down] nor [disabled].
        auto button = QueryAs<CommandBarButton>(control.get(), InterfaceId::CommandBarButton);
        if (detail) {
            out << " tooltip=\"" << narrow(control->TooltipText().value) << "\" tag=\"" << narrow(control->Tag().value)
                << "\" enabled=" << control->Enabled().value << " visible=" << control->Visible().value;
            if (button)
                out << " state=" << button->State().value;
            out << " temporary=" << control->Temporary();
        } else if (button) {
            out << (button->State().value == BUTTON_DOWN ? " [down]" : "") << (button->Enabled().value ? "" : " [disabled]");
        }
        out << "\n";
        if (auto popup = QueryAs<CommandBarPopup>(control.get(), InterfaceId::CommandBarPopup))
            printControls(out, popup->GetControls().value.get(), depth + 1, detail);
    }
}

// Searches depth first in menu order, so the contents of a popup come before the controls that
// follow it, and the first exact caption wins. An empty reference means no match.
Ref<CommandBarButton> findButton(CommandBarControls* controls, const std::wstring& caption)
{
    if (!controls)
        return {};
    const std::int32_t n = controls->Count().value;
    for (std::int32_t i = 1; i <= n; ++i) {
        auto control = controls->Item(i).value;
        if (!control)
            continue;
        if (auto button = QueryAs<CommandBarButton>(control.get(), InterfaceId::CommandBarButton)) {
            if (button->Caption().value == caption)
                return button;
        }
        if (auto popup = QueryAs<CommandBarPopup>(control.get(), InterfaceId::CommandBarPopup)) {
            if (auto found = findButton(popup->GetControls().value.get(), caption))
                return found;
        }
    }
    return {};
}

// One line per box, whatever its text holds.
std::string oneLine(const QString& text)
{
    QString line = text;
    line.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return line.toUtf8().toStdString();
}

// Calls back when a window of this process is shown.
class ShowWatch final : public QObject
{
public:
    explicit ShowWatch(std::function<void()> onShow) : m_onShow(std::move(onShow))
    {
        // A filter on the application object sees the events of every widget on this thread. Qt
        // forgets the filter when this object is destroyed, so the watch lasts as long as its
        // scope.
        QCoreApplication::instance()->installEventFilter(this);
    }
    bool eventFilter(QObject* object, QEvent* event) override
    {
        // Show also arrives for child widgets, so opening a single window can call back several
        // times; the callback has to put up with that.
        if (event->type() == QEvent::Show && object->isWidgetType())
            m_onShow();
        // False lets the event travel on to its receiver.
        return false;
    }

private:
    std::function<void()> m_onShow;
};

// Calls back after each of the application's events (they come on this thread).
class EventWatch final : public RefCounted<Dispatch>
{
public:
    explicit EventWatch(std::function<void()> onEvent) : m_onEvent(std::move(onEvent)) {}
    // Others may still hold a reference after the wait is over. Dropping the callback here keeps a
    // late event from reaching local variables that no longer exist.
    void forget() { m_onEvent = nullptr; }

    ResultCode QueryInterface(InterfaceId id, void** out) override
    {
        return AnswerQuery<Dispatch>(this, id, out, {InterfaceId::Dispatch, InterfaceId::ApplicationEvents});
    }
    // The event's id and arguments are ignored; that something happened is all the waiting line
    // needs, as it reads the cell again itself.
    ResultCode Invoke(DispatchId, InvokeKind, const std::vector<Variant>&, Variant*) override
    {
        if (m_onEvent)
            m_onEvent();
        return RESULT_OK;
    }

private:
    std::function<void()> m_onEvent;
};

// The text `dump` writes for one cell; empty when the cell is.
std::string cellText(Worksheet* ws, std::int32_t row, std::int32_t column)
{
    // Each step may come back empty, and the next one tests for it. A missing sheet, a cell that
    // cannot be had and a value that does not convert all end as the empty text.
    auto cells = ws ? ws->GetCells().value : Ref<Range>();
    auto item = cells ? cells->Item(row, column) : Outcome<Variant>();
    auto cell = item ? QueryAs<Range>(item.value.Object().get(), InterfaceId::Range) : Ref<Range>();
    CellValue value;
    if (!cell || !CellValue::FromVariant(cell->Value().value, &value))
        return {};
    // A store of one cell goes through the same writer that dump uses, so both show a value in the
    // same form. The line end it adds is taken off below.
    CellStore one;
    one.Set(1, 1, std::move(value));
    std::string text = SheetToTsv(one);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

} // namespace

// Splits at spaces, tabs and carriage returns, so a line from a file with CRLF ends gives no stray
// character. Quotes may begin in the middle of a word: ab"c d" is the single word abc d.
bool SplitWords(const std::string& line, std::vector<std::string>* words)
{
    words->clear();
    std::string word;
    bool inWord = false, quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // Inside quotes a backslash escapes only a quote or another backslash: "a\"b" gives
            // a"b, while the backslash in "a\b" stays. Outside quotes it is an ordinary character.
            if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\'))
                word.push_back(line[++i]);
            else if (c == '"')
                quoted = false;
            else
                word.push_back(c);
        } else if (c == '"') {
            // Marking the word as begun is what makes "" count as an empty word instead of
            // vanishing.
            quoted = inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            if (inWord)
                words->push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word.push_back(c);
            inWord = true;
        }
    }
    // Words completed before the unclosed quote are already in the list, so it must not be used
    // after a false.
    if (quoted)
        return false;
    if (inWord)
        words->push_back(std::move(word));
    return true;
}

// Members are initialised in the order of their declaration, so m_overOffice has to be declared
// ahead of m_app: it tests app before that is moved from. Without an application passed in, one is
// created here.
SheetHostScript::SheetHostScript(std::ostream& out, std::ostream& err, bool answerBoxes, Ref<Application> app)
    : m_out(out), m_err(err), m_overOffice(app.get() != nullptr), m_app(app ? std::move(app) : CreateApplication())
{
    if (answerBoxes)
        answerBoxesFromNowOn();
}

void SheetHostScript::answerBoxesFromNowOn()
{
    // A second call keeps the answerer in place, so calling again does no harm.
    if (m_boxes)
        return;
    m_boxes = std::make_unique<BoxAnswers>([this](const BoxAnswers::Answered& box) {
        m_out << "box \"" << oneLine(box.title) << "\" \"" << oneLine(box.text) << "\": " << box.answer.toStdString()
              << "\n";
        m_out.flush();
    });
}

// m_stopped is not reset by a later run, which then ends its feed at once. For a run in progress,
// ending the feed drops the waiting lines, and an open dialog is closed once watchDialogs has seen
// the end.
void SheetHostScript::StopScript()
{
    m_stopped = true;
    if (m_feed)
        m_feed->End();
}

// The application is shut down and released in the body, before any member is destroyed. The
// library handle is such a member, so dlclose comes after this script has let go of the objects
// that may lead into the add-in's code.
SheetHostScript::~SheetHostScript()
{
    if (!m_quit)
        Quit();
    m_app->Shutdown();
    m_app = nullptr;
}

SheetHostScript::LoadedLibrary::~LoadedLibrary()
{
    if (handle)
        dlclose(handle);
}

bool SheetHostScript::Load(const std::string& registryFile, const std::string& progId)
{
    m_progId = progId;
    // A class registered by its own library first, then a library named in the host's file.
    ClassRegistry classes(m_classesFile.empty() ? ClassRegistry::DefaultFile() : m_classesFile);
    std::string error;
    // A failure here ends the load; the host's own registration file is not tried in its place.
    if (!classes.Load(&error)) {
        m_err << "sheethost: " << error << "\n";
        return false;
    }
    std::string library;
    // A class found here settles the matter: its library loads or Load fails, with no falling back
    // to the registration file below.
    if (classes.FindInprocServer(progId, &m_classId, &library, &error))
        return loadRegistered(library);
    QSettings registry(QString::fromStdString(registryFile), QSettings::IniFormat);
    const QString name = registry.value(QString::fromLatin1(REGISTRATION_SECTION) + QLatin1Char('/')
                                        + QString::fromStdString(progId)).toString();
    if (name.isEmpty()) {
        m_err << "sheethost: no add-in registered as \"" << progId << "\" in " << registryFile << "\n";
        return false;
    }
    // A registered name is a library name, never a path: the host loads only
    // from its library folders.
    if (name.contains(QLatin1Char('/'))) {
        m_err << "sheethost: the registered library of \"" << progId << "\" is not a plain name\n";
        return false;
    }
    // A registered name "Sample" becomes "libSample.so".
    const std::string file = "lib" + name.toStdString() + ".so";
    // Beside the registration file, beside the host, then the loader's own search.
    const QString registryFolder = QFileInfo(QString::fromStdString(registryFile)).absolutePath();
    for (const QString& folder : {registryFolder, QCoreApplication::applicationDirPath()}) {
        const std::string candidate = folder.toStdString() + "/" + file;
        // The test of the handle stops the search after the first success. A file that exists but
        // does not load leaves the handle null, so the next folder gets its turn. RTLD_NOW makes
        // unresolved symbols fail here and not at some later call.
        if (!m_library.handle && QFileInfo::exists(QString::fromStdString(candidate)))
            m_library.handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!m_library.handle)
        m_library.handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_library.handle) {
        m_err << "sheethost: cannot load " << file << ": " << dlerror() << "\n";
        return false;
    }
    m_getClassObject = reinterpret_cast<SheetModuleGetClassObjectFn>(dlsym(m_library.handle, MODULE_GET_CLASS_OBJECT));
    m_canUnloadNow = reinterpret_cast<SheetModuleCanUnloadNowFn>(dlsym(m_library.handle, MODULE_CAN_UNLOAD_NOW));
    // Both functions are required: the first makes the class factory, and the second is asked at
    // the end whether the module can go.
    if (!m_getClassObject || !m_canUnloadNow) {
        m_err << "sheethost: " << file << " lacks the module's functions\n";
        return false;
    }
    return true;
}

bool SheetHostScript::loadRegistered(const std::string& library)
{
    // Registered as an absolute path: loaded from there only.
    if (library.empty() || library[0] != '/') {
        m_err << "sheethost: the registered library of \"" << m_progId << "\" is not an absolute path\n";
        return false;
    }
    m_library.handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_library.handle) {
        m_err << "sheethost: cannot load " << library << ": " << dlerror() << "\n";
        return false;
    }
    // This kind of library exports other names. m_dllGetClassObject being set is how Connect later
    // knows which of the two entry points to call.
    m_dllGetClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(m_library.handle, DLL_GET_CLASS_OBJECT));
    m_canUnloadNow = reinterpret_cast<SheetModuleCanUnloadNowFn>(dlsym(m_library.handle, DLL_CAN_UNLOAD_NOW));
    if (!m_dllGetClassObject || !m_canUnloadNow) {
        m_err << "sheethost: " << library << " lacks the module's functions\n";
        return false;
    }
    return true;
}

bool SheetHostScript::Connect()
{
    void* raw = nullptr;
    // A library found through the class registry is asked by class id, one from the host's file by
    // program id. Both hand back the factory through raw.
    ResultCode rc = m_dllGetClassObject ? m_dllGetClassObject(m_classId.c_str(), InterfaceId::ClassFactory, &raw)
                                        : m_getClassObject(m_progId.c_str(), InterfaceId::ClassFactory, &raw);
    if (Failed(rc) || !raw) {
        m_err << "sheethost: no class factory for \"" << m_progId << "\": " << ResultCodeText(rc) << "\n";
        return false;
    }
    // Adopt takes over the reference the call handed out, so none is added. Clearing raw
    // afterwards lets the next null test speak for CreateInstance alone.
    auto factory = Ref<ClassFactory>::Adopt(static_cast<ClassFactory*>(raw));
    raw = nullptr;
    rc = factory->CreateInstance(nullptr, InterfaceId::AddinConnection, &raw);
    if (Failed(rc) || !raw) {
        m_err << "sheethost: the factory made no connection object: " << ResultCodeText(rc) << "\n";
        return false;
    }
    m_connection = Ref<AddinConnection>::Adopt(static_cast<AddinConnection*>(raw));
    rc = m_connection->OnConnection(m_app.get(), ConnectMode::Startup, nullptr, Variant());
    // Events raised during the connection are delivered even when the add-in turns out to have
    // refused it.
    settle();
    if (Failed(rc)) {
        m_err << "sheethost: the add-in refused the connection: " << ResultCodeText(rc) << "\n";
        // With the reference gone, disconnect treats a refused add-in as not connected and sends
        // it no shutdown calls.
        m_connection = nullptr;
        return false;
    }
    // These two calls follow only an accepted connection, and their results do not affect the
    // outcome. A reconnect passes through here again, so the add-in sees the same sequence as at
    // startup.
    m_connection->OnAddInsUpdate(Variant());
    m_connection->OnStartupComplete(Variant());
    settle();
    return true;
}

bool SheetHostScript::disconnect(DisconnectMode mode)
{
    // Nothing connected counts as success. Quit can therefore run after a failed Connect, and
    // reconnect can connect for the first time.
    if (!m_connection)
        return true;
    // Only a host that is going away announces it; a reconnect goes straight to the disconnection.
    if (mode == DisconnectMode::HostShutdown)
        m_connection->OnBeginShutdown(Variant());
    const ResultCode rc = m_connection->OnDisconnection(mode, Variant());
    // What the add-in left queued while disconnecting runs before the last reference held here is
    // dropped.
    settle();
    m_connection = nullptr;   // the final release
    return Succeeded(rc);
}

void SheetHostScript::KeepUserChanges()
{
    auto books = m_app->GetWorkbooks().value;
    const std::int32_t count = books ? books->Count().value : 0;
    for (std::int32_t i = 1; i <= count; ++i) {
        auto book = books->Item(i).value;
        // Workbooks changed only by the script or the add-in are passed over unless the model
        // marks them as changed by the user.
        if (!book || !book->UserChanged().value)
            continue;
        const std::string name = narrow(book->Name().value);
        const QString path = keptCopyPath(book.get(), m_overOffice);
        // A copy that cannot be written is reported with its code, and the loop goes on, so one
        // failure does not cost the other workbooks their copies.
        const ResultCode rc = book->SaveCopyAs(path.toStdString());
        if (Succeeded(rc))
            m_err << "sheethost: the changes made by hand to " << name << " were not saved: kept in "
                  << path.toStdString() << "\n";
        else
            m_err << "sheethost: the changes made by hand to " << name << " were not saved and could not be kept in "
                  << path.toStdString() << ": " << ResultCodeText(rc) << "\n";
    }
    m_err.flush();
}

void SheetHostScript::Quit()
{
    // Set before anything else so that the destructor does not go through the shutdown a second
    // time.
    m_quit = true;
    // Before the add-in goes: the workbooks close with the host.
    KeepUserChanges();
    disconnect(DisconnectMode::HostShutdown);
    // Asked only after disconnect has released the connection object, which would otherwise count
    // as a use of the module. The line is left out when no library was loaded.
    if (m_canUnloadNow)
        m_out << "unload: " << (m_canUnloadNow() == RESULT_OK ? "yes" : "no") << "\n";
    m_out.flush();
}

// Hands the queued events to the sinks, in order, before the next command.
void SheetHostScript::settle()
{
    // Qt's events run first, so that model events raised by them are delivered in the same call.
    QCoreApplication::processEvents();
    m_app->DeliverEvents();
}

bool SheetHostScript::Run(std::istream& script)
{
    SheetHostFeed feed(script);
    return runFeed(feed);
}

bool SheetHostScript::RunDescriptor(int fd)
{
    SheetHostFeed feed(fd);
    return runFeed(feed);
}

bool SheetHostScript::runFeed(SheetHostFeed& feed)
{
    // The feed is a local variable of Run or RunDescriptor. The pointer is cleared after the loop,
    // which also tells the dialog timer to stop renewing itself.
    m_feed = &feed;
    // A new run starts without the previous one's outcome. m_stopped is left alone on purpose of
    // the test that follows: a stopped script gets an ended feed.
    m_failed = m_quitAsked = m_fed = false;
    if (m_stopped)
        feed.End();
    scheduleWatch();
    bool ok = true;
    for (;;) {
        SheetHostFeed::Line line;
        const SheetHostFeed::Got got = feed.Next(&line);
        if (got == SheetHostFeed::Got::END)
            break;
        if (got == SheetHostFeed::Got::NOTHING_YET) {
            feed.WaitForLine();
            continue;
        }
        // Lines run by watchDialogs while this one was held in a dialog report failure through
        // m_failed, so the outer line fails with them.
        ok = runOne(line) && !m_failed;
        // Called for lines taken by this loop only; those that watchDialogs runs inside a dialog
        // do not reach it.
        if (ok && m_afterLine)
            m_afterLine();
        if (!ok || m_quitAsked || m_stopped)
            break;
    }
    m_feed = nullptr;
    // The quit is carried out here, after the loop, so the add-in is not disconnected while one of
    // its calls is still on the stack below a nested line. A failed run leaves it to the
    // destructor.
    if (ok && m_quitAsked)
        Quit();
    return ok;
}

bool SheetHostScript::runOne(const SheetHostFeed::Line& line)
{
    std::vector<std::string> words;
    if (!SplitWords(line.text, &words)) {
        m_err << "sheethost: line " << line.number << ": unclosed quote\n";
        return false;
    }
    // Reading the first character of an empty first word is well defined and gives a null
    // character, so "" is no comment and fails as an unknown command.
    if (words.empty() || words[0][0] == '#')
        return true;
    // Remembers the dialog that was open when the line began. A different one seen later must have
    // opened since, and may take the lines that follow.
    m_running.push_back({ActiveDialog()});
    bool quit = false;
    const bool ok = runLine(words, &quit);
    // Settled while the line is still on m_running, so a dialog opened by a queued event counts as
    // opened by this line.
    if (ok)
        settle();
    m_running.pop_back();
    m_out.flush();
    if (!ok) {
        // Echoes the line with its number after whatever the command itself reported, since many
        // commands fail without a message of their own.
        m_err << "sheethost: line " << line.number << ": " << line.text << "\n";
        m_err.flush();
        return false;
    }
    if (quit)
        m_quitAsked = true;
    return true;
}

// A timer does not fire again while its earlier activation is still running,
// so each look has a single-shot timer of its own: a line run from one look
// may wait in a dialog of its own, where the next look runs the lines after it.
void SheetHostScript::scheduleWatch()
{
    QTimer::singleShot(DIALOG_WATCH_MS, &m_watchContext, [this] {
        // With no run in progress the chain ends here, because no further timer is set.
        if (m_feed == nullptr)
            return;
        // Set before looking, since watchDialogs may not return until a nested dialog has closed.
        scheduleWatch();
        watchDialogs();
    });
}

void SheetHostScript::watchDialogs()
{
    if (m_feed == nullptr)
        return;
    QWidget* dialog = ActiveDialog();
    if (dialog == nullptr)
        return;
    // A dialog opened between lines (chosen in the office's menu) runs the
    // lines after it as one a line opened does.
    const bool betweenLines = m_running.empty();
    // Nothing more to run in it: the dialogs close, so the running lines end;
    // one between lines stays for the person who answers the boxes, if any.
    if (m_failed || m_quitAsked || m_fed) {
        // With only m_fed set, a dialog opened between lines stays when no boxes are being
        // answered automatically. A failure or a quit closes it in either case.
        if (betweenLines && !m_failed && !m_quitAsked && !m_boxes)
            return;
        if (auto* asDialog = qobject_cast<QDialog*>(dialog))
            asDialog->reject();
        else
            dialog->close();
        return;
    }
    // The dialog the innermost line began in is that line's own business.
    if (!betweenLines && dialog == m_running.back().dialog)
        return;
    SheetHostFeed::Line line;
    // Takes a line only if one is ready. Waiting here would hold up the dialog's own events, and
    // the next look comes in 10 ms anyway.
    const SheetHostFeed::Got got = m_feed->Next(&line);
    if (got == SheetHostFeed::Got::NOTHING_YET)
        return;
    if (got == SheetHostFeed::Got::END) {
        // Only noted now; the next look finds m_fed set and closes the dialog.
        m_fed = true;
        return;
    }
    // The result cannot be returned through the timer, so it is left in m_failed, where the next
    // look and runFeed find it.
    if (!runOne(line))
        m_failed = true;
}

// Tries the commands in turn by name and word count; a known name with the wrong count ends at the
// false on the last line. It also runs on a second thread through the thread command. *quit is
// only set, never acted on here.
bool SheetHostScript::runLine(const std::vector<std::string>& w, bool* quit)
{
    const std::string& cmd = w[0];
    auto books = m_app->GetWorkbooks().value;
    auto book = [&](std::size_t i) -> Ref<Workbook> {
        if (i >= w.size() || !books)
            return {};
        return books->ItemByName(wide(w[i])).value;
    };
    // The index is that of the workbook's name, and the sheet's name is the word after it. A
    // missing word, workbook or sheet gives an empty reference, which callers test.
    auto sheet = [&](std::size_t i) -> Ref<Sheet> {
        auto b = book(i);
        auto sheets = b ? b->GetSheets().value : Ref<Sheets>();
        if (!sheets || i + 1 >= w.size())
            return {};
        return sheets->ItemByName(wide(w[i + 1])).value;
    };
    // A sheet that is no worksheet, such as a chart, comes back empty here, so commands on cells
    // refuse it.
    auto worksheet = [&](std::size_t i) { return QueryAs<Worksheet>(sheet(i).get(), InterfaceId::Worksheet); };

    if (cmd == "open" && w.size() == 2) {
        if (!books)
            return false;
        std::string error;
        auto opened = books->Open(w[1], &error);
        if (!opened)
            m_err << "sheethost: cannot open " << w[1] << ": " << (error.empty() ? ResultCodeText(opened.code) : error)
                  << "\n";
        return bool(opened);
    }
    if (cmd == "new" && w.size() == 1) {
        if (!books)
            return false;
        auto added = books->Add();
        if (added)
            m_out << narrow(added.value->Name().value) << "\n";
        return bool(added);
    }
    // clear has no value word, so "clear Book Sheet 2 3" has five words where "set Book Sheet 2 3
    // text" has six.
    if ((cmd == "set" || cmd == "setnum" || cmd == "clear") && w.size() == (cmd == "clear" ? 5U : 6U)) {
        auto ws = worksheet(1);
        std::int32_t row = 0, column = 0;
        if (!ws || !toInt(w[3], &row) || !toInt(w[4], &column))
            return false;
        // Stays empty for clear, and writing the empty value is what clears the cell.
        Variant value;
        if (cmd == "set") {
            value = Variant::FromText(wide(w[5]));
        } else if (cmd == "setnum") {
            bool ok = false;
            // Reads the number in the C locale, with a point for decimals whatever the user's
            // settings, and refuses a word that is only partly a number.
            const double d = QString::fromStdString(w[5]).toDouble(&ok);
            if (!ok)
                return false;
            value = Variant::FromDouble(d);
        }
        auto cells = ws->GetCells().value;
        return cells && Succeeded(cells->SetItem(row, column, value));
    }
    if (cmd == "addsheet" && (w.size() == 2 || (w.size() == 3 && w[2] == "chart"))) {
        auto b = book(1);
        auto sheets = b ? b->GetSheets().value : Ref<Sheets>();
        if (!sheets)
            return false;
        auto added = sheets->Add(w.size() == 3 ? SheetType::Chart : SheetType::Worksheet, true);
        if (added)
            m_out << narrow(added.value->Name().value) << "\n";
        return bool(added);
    }
    if (cmd == "rename" && w.size() == 4) {
        auto s = sheet(1);
        return s && Succeeded(s->SetName(wide(w[3])));
    }
    if (cmd == "delete" && w.size() == 3) {
        auto s = sheet(1);
        return s && Succeeded(s->Delete());
    }
    if (cmd == "activate" && w.size() == 3) {
        auto s = sheet(1);
        return s && Succeeded(s->Activate());
    }
    if (cmd == "calc") {
        if (w.size() == 1)
            return Succeeded(m_app->Calculate());
        auto ws = worksheet(1);
        return w.size() == 3 && ws && Succeeded(ws->Calculate());
    }
    if (cmd == "close" && w.size() == 2) {
        auto b = book(1);
        if (!b)
            return false;
        const ResultCode rc = b->Close();
        // A cancelled close is a legitimate answer to a box, so it is printed and the script goes
        // on; other failures stop it.
        if (rc == RESULT_CANCELLED)
            m_out << "close cancelled: " << w[1] << "\n";
        return Succeeded(rc) || rc == RESULT_CANCELLED;
    }
    if (cmd == "save" && (w.size() == 2 || w.size() == 3)) {
        auto b = book(1);
        if (!b)
            return false;
        const ResultCode rc = w.size() == 3 ? b->SaveAs(w[2]) : b->Save();
        if (Failed(rc))
            m_err << "sheethost: cannot save " << w[1] << ": " << ResultCodeText(rc) << "\n";
        return Succeeded(rc);
    }
    if (cmd == "cellat" && w.size() == 4) {
        // Where a person clicks to type into the cell: the window's grid.
        std::int32_t row = 0, column = 0;
        int x = 0, y = 0;
        // Without a window no placer has been set, which ends in the same error as a cell the
        // window cannot place.
        if (!toInt(w[2], &row) || !toInt(w[3], &column) || !m_cellPlacer || !m_cellPlacer(wide(w[1]), row, column, &x, &y)) {
            m_err << "sheethost: no cell " << w[2] << " " << w[3] << " of " << w[1] << " in the window\n";
            return false;
        }
        m_out << "at " << x << " " << y << "\n";
        return true;
    }
    if (cmd == "dump" && w.size() == 3) {
        // The used range as TSV, built from the cells' values as a reader sees them.
        auto ws = worksheet(1);
        if (!ws)
            return false;
        auto used = ws->GetUsedRange().value;
        if (!used)
            return false;
        CellStore cells;
        const Outcome<std::int32_t> rows = used->RowCount(), columns = used->ColumnCount();
        if (!rows || !columns)
            return false;
        // Rows and columns count from the used range's own corner. A sheet whose first used cell
        // is row 3, column 2 therefore writes that cell as the first field of the first line.
        for (std::int32_t r = 1; r <= rows.value; ++r) {
            for (std::int32_t c = 1; c <= columns.value; ++c) {
                auto cell = QueryAs<Range>(used->Item(r, c).value.Object().get(), InterfaceId::Range);
                CellValue value;
                if (cell && CellValue::FromVariant(cell->Value().value, &value))
                    cells.Set(r, c, std::move(value));
            }
        }
        // An empty used range is one empty line whatever its place.
        m_out << SheetToTsv(cells);
        return true;
    }
    if (cmd == "menu" && (w.size() == 1 || (w.size() == 2 && w[1] == "detail"))) {
        auto bars = m_app->GetCommandBars().value;
        auto bar = bars ? bars->GetActiveMenuBar().value : Ref<CommandBar>();
        if (!bar)
            return false;
        m_out << narrow(bar->Name().value) << "\n";
        printControls(m_out, bar->GetControls().value.get(), 1, w.size() == 2);
        return true;
    }
    if (cmd == "click" && w.size() == 2) {
        auto bars = m_app->GetCommandBars().value;
        auto bar = bars ? bars->GetActiveMenuBar().value : Ref<CommandBar>();
        if (!bar)
            return false;
        auto button = findButton(bar->GetControls().value.get(), wide(w[1]));
        return button && Succeeded(button->Click());
    }
    if (cmd == "waitbox" && w.size() == 2) {
        // Runs the events until the add-in's box log (DV_TEST_BOX_LOG) holds
        // that many boxes; a test's way to wait for a result that comes queued.
        std::int32_t count = 0;
        const QString log = QString::fromLocal8Bit(qgetenv("DV_TEST_BOX_LOG"));
        if (!toInt(w[1], &count) || count < 0 || log.isEmpty())
            return false;
        // One box is one line of the log, so newlines are counted. A log that does not exist yet
        // counts as no boxes.
        auto boxes = [&] {
            QFile file(log);
            return file.open(QIODevice::ReadOnly) ? static_cast<std::int32_t>(file.readAll().count('\n')) : 0;
        };
        QEventLoop loop;
        QFileSystemWatcher watcher;
        // The folder is watched along with the file because the log may not exist yet, and a
        // missing path cannot be watched. The folder's change then leads check to add the file.
        watcher.addPath(QFileInfo(log).absolutePath());
        watcher.addPath(log);
        auto check = [&] {
            if (!watcher.files().contains(log))
                watcher.addPath(log);
            if (boxes() >= count)
                loop.quit();
        };
        QObject::connect(&watcher, &QFileSystemWatcher::fileChanged, &loop, check);
        QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &loop, check);
        QTimer::singleShot(WAIT_BOUND_MS, &loop, &QEventLoop::quit);
        // Looked at before the loop starts, as boxes logged earlier would raise no further change.
        // Changes after the paths were added are not lost; their signals wait for the loop.
        if (boxes() < count)
            loop.exec();
        // Counted afresh, because the loop ends the same way on success and on timeout.
        if (boxes() < count) {
            m_err << "sheethost: " << boxes() << " of " << count << " boxes\n";
            return false;
        }
        return true;
    }
    if (cmd == "waitcell" && (w.size() == 6 || w.size() == 7)) {
        // Runs the events until the cell reads the text (as dump writes it),
        // looked at again after the application's events: a test's way to
        // wait for a rewrite that another thread or program causes.
        std::int32_t row = 0, column = 0, boundMs = WAIT_BOUND_MS;
        if (!toInt(w[3], &row) || !toInt(w[4], &column) || (w.size() == 7 && (!toInt(w[6], &boundMs) || boundMs < 0)))
            return false;
        // Finds the sheet by name at each look, through the books variable that the lambdas share,
        // so a sheet that is replaced or renamed meanwhile is looked up anew.
        auto current = [&] { return cellText(worksheet(1).get(), row, column); };
        if (current() != w[5]) {
            QEventLoop loop;
            // True from the first event until check has run: fifty events in one burst start a
            // single timer, and the flag is lowered before the cell is read so that later events
            // start another.
            bool looking = false;
            auto check = [&] {
                looking = false;
                books = m_app->GetWorkbooks().value;
                if (current() == w[5])
                    loop.quit();
            };
            // A rewrite raises an event a cell: one look after a burst.
            auto watch = Ref<EventWatch>(new EventWatch([&] {
                if (!looking) {
                    looking = true;
                    // The zero delay puts the reading after the event call has returned. With the
                    // loop as context, a timer left over does not fire once the loop is gone.
                    QTimer::singleShot(0, &loop, check);
                }
            }));
            auto container = QueryAs<ConnectionPointContainer>(m_app.get(), InterfaceId::ConnectionPointContainer);
            ConnectionPoint* raw = nullptr;
            Ref<ConnectionPoint> point;
            ConnectionCookie cookie = COOKIE_NONE;
            if (container && Succeeded(container->FindConnectionPoint(InterfaceId::ApplicationEvents, &raw))) {
                point = Ref<ConnectionPoint>::Adopt(raw);
                if (Failed(point->Advise(watch.get(), &cookie)))
                    cookie = COOKIE_NONE;
            }
            QTimer::singleShot(boundMs, &loop, &QEventLoop::quit);
            // Without a subscription no event would trigger a look, so the wait is skipped and the
            // reading below decides at once.
            if (cookie != COOKIE_NONE)
                loop.exec();
            // Comes before Unadvise so that nothing delivered in between can reach the loop or the
            // flag.
            watch->forget();
            if (point && cookie != COOKIE_NONE)
                point->Unadvise(cookie);
            books = m_app->GetWorkbooks().value;
        }
        // This last reading alone decides the result, so a cell that reached its text just as the
        // time ran out still passes.
        const std::string text = current();
        if (text != w[5]) {
            m_err << "sheethost: cell " << row << " " << column << " of " << w[1] << " " << w[2] << " reads \""
                  << text << "\", not \"" << w[5] << "\"\n";
            return false;
        }
        m_out << "cell " << row << " " << column << ": " << text << "\n";
        return true;
    }
    if (cmd == "waitdialog" && (w.size() == 2 || w.size() == 3)) {
        // Runs the events until a dialog of that caption is open, then prints
        // it: a test's way to wait for a dialog that a choice made outside
        // this script opens (the office's menu). The lines after it run in
        // the dialog; this one ends when the dialog has closed.
        std::int32_t boundMs = WAIT_BOUND_MS;
        if (w.size() == 3 && (!toInt(w[2], &boundMs) || boundMs < 0))
            return false;
        const QString caption = QString::fromStdString(w[1]);
        bool seen = false;
        QEventLoop loop;
        auto look = [&] {
            QWidget* dialog = ActiveDialog();
            if (seen || dialog == nullptr || dialog->windowTitle() != caption)
                return;
            seen = true;
            m_out << "caption: " << w[1] << "\n";
            m_out.flush();
            // A dialog that runs its own event loop inside this one keeps exec from returning
            // until it has closed, although the quit is already asked for.
            loop.quit();
        };
        // The look is put off until the Show event has been handled, so that it finds the window
        // visible and active as a modal one.
        ShowWatch watch([&] { QTimer::singleShot(0, &loop, look); });
        // The dialog may have opened before this line began, in which case no Show event would
        // announce it.
        look();
        if (!seen) {
            QTimer::singleShot(boundMs, &loop, &QEventLoop::quit);
            loop.exec();
        }
        if (!seen)
            m_err << "sheethost: no dialog \"" << w[1] << "\" opened\n";
        return seen;
    }
    if (cmd == "wait" && w.size() == 2) {
        std::int32_t ms = 0;
        if (!toInt(w[1], &ms) || ms < 0)
            return false;
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
        return true;
    }
    if (cmd == "thread" && w.size() >= 2) {
        // Runs one command on a second thread while this one keeps delivering
        // events: calls from any thread must work.
        std::vector<std::string> rest(w.begin() + 1, w.end());
        bool ok = false, unused = false;
        QEventLoop loop;
        // rest, ok and the loop are shared by reference, which holds because this function does
        // not leave before the join. Since quit goes into an unused flag, "thread quit" does not
        // end the script.
        std::thread worker([&] {
            ok = runLine(rest, &unused);
            // Queued to the loop's own thread, so a worker that finishes before exec has begun
            // still ends it once it runs.
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        });
        loop.exec();
        // After the join ok is final and can be read without a lock.
        worker.join();
        return ok;
    }
    if (cmd == "dialog")
        return RunDialogVerb(w, m_out, m_err);
    if (cmd == "answer" && w.size() >= 2 && w[1] == "boxes") {
        // The next boxes take these answers in turn, the last one every box
        // after them; none: boxes are closed.
        std::vector<QMessageBox::StandardButton> answers;
        // The words are all checked before any is put to use, so a wrong one leaves the earlier
        // answers in force. "answer boxes yes no" answers the first box with yes and the later
        // ones with no.
        for (std::size_t i = 2; i < w.size(); ++i) {
            const QMessageBox::StandardButton button = BoxAnswers::buttonOf(QString::fromStdString(w[i]));
            if (button == QMessageBox::NoButton) {
                m_err << "sheethost: \"" << w[i] << "\" is not an answer (yes, no, ok, cancel, save, discard)\n";
                return false;
            }
            answers.push_back(button);
        }
        answerBoxesFromNowOn();
        m_boxes->setAnswers(std::move(answers));
        return true;
    }
    // The library stays loaded, and a new connection object is made from it. If the disconnection
    // fails, no connection is attempted.
    if (cmd == "reconnect" && w.size() == 1)
        return disconnect(DisconnectMode::UserClosed) && Connect();
    if (cmd == "quit" && w.size() == 1) {
        *quit = true;
        return true;
    }
    return false;
}

} // namespace sheethost
