#pragma once
// The main of a widget benchmark program: a QApplication (offscreen unless
// QT_QPA_PLATFORM says otherwise), the benchmarks, then the ratio lines of
// the pairs. Usage, as the whole main:
//   int main(int argc, char** argv)
//   {
//       return RunWidgetRatioBenchmarks(argc, argv, {{"BM_Measured", "BM_Reference"}}, RatioReporter::Show::Times);
//   }

#include <utility>

#include <QApplication>

#include "RatioReporter.h"

inline int RunWidgetRatioBenchmarks(int argc, char** argv, RatioReporter::Pairs pairs, RatioReporter::Show show)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(std::move(pairs), show);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
