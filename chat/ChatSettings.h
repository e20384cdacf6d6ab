#pragma once
// Typed values of the chat client's XML settings (configuration, plug-in
// list, roster settings, accounts), on an attribute of an element or in the
// first child element of a tag, and two helpers that reach the desktop:
// opening an address, finding the user's personal folders. No state; GUI
// thread (the folders: any thread).
//
//   const QRect geometry = readChildRect(root, "geometry", QRect(0, 0, 200, 400));
//   writeChildRect(&document, &root, "geometry", geometry);
//
// Encodings: bool "true"/"false" (anything else reads as the default), int
// in decimal, text as the element's text, Base64 of the UTF-8 bytes,
// rectangle "x,y,w,h". Readers never fail: a missing or malformed value
// gives the default. Writers of child elements always append a new child;
// attribute writers replace. Names are Latin-1.

#include <QDomDocument>
#include <QDomElement>
#include <QDomNode>
#include <QRect>
#include <QString>
#include <QUrl>

bool readBoolAttribute(const QDomNode& element, const char* name, bool defaultValue);
int readIntAttribute(const QDomNode& element, const char* name, int defaultValue);
// All text below the child; the default only when the child is missing.
QString readChildText(const QDomNode& parent, const char* name, const QString& defaultValue);
bool readChildBool(const QDomNode& parent, const char* name, bool defaultValue);
int readChildInt(const QDomNode& parent, const char* name, int defaultValue);
// The UTF-8 text up to its first zero byte; a null text when the child is
// missing or its text is not Base64 (a debug line says which).
QString readChildBase64(const QDomNode& parent, const char* name);
// Exactly four parts, each a number or 0 ("10,,300,200" has top 0); else the default.
QRect readChildRect(const QDomNode& parent, const char* name, const QRect& defaultValue);

void writeBoolAttribute(QDomElement* element, const char* name, bool value);
void writeIntAttribute(QDomElement* element, const char* name, int value);
void writeChildText(QDomDocument* document, QDomNode* parent, const char* name, const QString& value);
void writeChildBool(QDomDocument* document, QDomNode* parent, const char* name, bool value);
void writeChildInt(QDomDocument* document, QDomNode* parent, const char* name, int value);
void writeChildBase64(QDomDocument* document, QDomNode* parent, const char* name, const QString& value);
void writeChildRect(QDomDocument* document, QDomNode* parent, const char* name, const QRect& value);

// What openWithShell may open: an http or https address with a host, a
// mailto address, or the absolute path of "ReadMe.txt" in dataFolder (the
// existing file, after links and ".." are resolved; an empty dataFolder
// allows no path). Anything else (file:,
// javascript:, other schemes, other paths, relative paths) gives an empty
// URL and a debug line naming the scheme, never the whole text (an address
// may carry a password).
QUrl shellOpenUrl(const QString& target, const QString& dataFolder);
// Opens what shellOpenUrl allows with the desktop's program for it
// (QDesktopServices::openUrl); false when refused or the desktop failed.
bool openWithShell(const QString& target, const QString& dataFolder);
// The same with IUser::instance's data folder; without a user no path is
// allowed, addresses still are.
bool openWithShell(const QString& target);

enum class SpecialFolder : int {
    Documents = 0,
    Pictures = 1,
    Music = 2,
    Videos = 3,
};

// The folder's path, made when missing (QStandardPaths); a folder that
// cannot be had falls back to Documents, then to the home folder. Any other
// value gives a null text.
QString specialFolderPath(SpecialFolder which);
