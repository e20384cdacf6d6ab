#include "AdBlockPage.h"

#include <QWebPage>

AdBlockPage::AdBlockPage(QObject* parent) : QObject(parent) {}

void AdBlockPage::applyRulesToPage(QWebPage*) {}

void AdBlockPage::checkRule(const AdBlockRule*, QWebPage*, const QString&) {}
