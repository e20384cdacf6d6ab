// Precompiled for every widget test program: the test set and the Qt Widgets
// and QtTest headers they all include.
#include "TestPch.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
