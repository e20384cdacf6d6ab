/*
 * Holds the out-of-line constructor and destructor of the abstract login pane.
 */
#include "DVLoginPaneIF.h"

DVLoginPaneIF::DVLoginPaneIF(QWidget* parent) : QWidget(parent) {}

DVLoginPaneIF::~DVLoginPaneIF() = default;
