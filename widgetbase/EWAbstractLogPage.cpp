/*
 * Gathers log text under a mutex until a flush hands it all to a callback and empties it.
 */
#include "EWAbstractLogPage.h"

EWAbstractLogPage::EWAbstractLogPage(QWidget* parent) : QWidget(parent), m_stream(std::make_unique<EWLPStream>()) {}

EWAbstractLogPage::~EWAbstractLogPage() = default;

void EWAbstractLogPage::AppendPending(const std::wstring& text)
{
    std::lock_guard<std::mutex> lock(m_pageMutex);
    m_pending += text;
}

void EWAbstractLogPage::FlushPending(const std::function<void(const QString&)>& deliver)
{
    std::lock_guard<std::mutex> lock(m_pageMutex);
    // The mutex is not recursive, so `deliver` must not call AppendPending or FlushPending.
    deliver(QString::fromStdWString(m_pending));
    m_pending.clear();
}
