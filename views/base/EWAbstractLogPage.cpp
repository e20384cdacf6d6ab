/*
 * Gives each log page its own stream, created with it.
 */
#include "EWAbstractLogPage.h"

EWAbstractLogPage::EWAbstractLogPage(QWidget* parent) : QWidget(parent), m_stream(std::make_unique<EWLPStream>()) {}

EWAbstractLogPage::~EWAbstractLogPage() = default;
