// The news view's own work on top of Qt's Markdown reader, for documents of growing size:
//   Prepare/pictures/N  the passes over a read text with N pictures in one paragraph (each picture
//                       gives way to its description, then the blocks and runs are styled);
//   Prepare/runs/N      the same passes over one paragraph of N bold, linked and code runs;
//   Paint/items/N       one paint of the view scrolled to the middle of a numbered list of N
//                       items (the list markers, quote bars and code frames are the view's own).
// Qt's reader is slow on huge paragraphs and is not the view's: it reads each text once, outside
// the timing, and every round prepares a fresh copy of what it made.
//
//   bench_MarkdownViewBench [largest N, default 10000]
//
// Each figure is timed at the largest N, its half and its quarter; the fitted growth that Google
// Benchmark prints after each family ("BigO") says whether the work is linear (N) or quadratic
// (N^2) in the document. Runs on Qt's offscreen platform unless QT_QPA_PLATFORM names another.
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <memory>

#include "BenchSupport.h"
#include "ui/LauncherLook.h"
#include "ui/MarkdownView.h"

using namespace twk;

namespace {

const auto ReaderFeatures =
    QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub | QTextDocument::MarkdownNoHTML);

QString Pictures(long count) {
    QString text = QStringLiteral("Screenshots of this patch:");
    for (long i = 0; i < count; ++i) {
        text += QStringLiteral(" ![shot %1](shots/%1.png)").arg(i);
    }
    return text + QLatin1Char('\n');
}

QString Runs(long count) {
    QString text = QStringLiteral("Changes:");
    for (long i = 0; i < count; ++i) {
        switch (i % 3) {
        case 0:
            text += QStringLiteral(" **fixed %1**,").arg(i);
            break;
        case 1:
            text += QStringLiteral(" [report %1](https://example.invalid/%1),").arg(i);
            break;
        default:
            text += QStringLiteral(" `option%1`,").arg(i);
            break;
        }
    }
    return text + QLatin1Char('\n');
}

QString Items(long count) {
    QString text = QStringLiteral("> Read before patching\n\n```\nrun the launcher\n```\n\n");
    for (long i = 0; i < count; ++i) {
        text += QStringLiteral("%1. Change number %1 of this patch\n").arg(i + 1);
    }
    return text;
}

void Prepare(benchmark::State& state, QString (*make)(long)) {
    QTextDocument read;
    read.setMarkdown(make(state.range(0)), ReaderFeatures);
    ui::MarkdownView view;
    view.resize(400, 600);
    view.show();
    const double dpi = view.logicalDpiY();
    for (auto _ : state) {
        state.PauseTiming();
        // The view's own document, laid out as the view lays it out, holding what the reader made.
        std::unique_ptr<QTextDocument> document(read.clone());
        // As the view's own document is: no undo, no margin.
        document->setUndoRedoEnabled(false);
        document->setDocumentMargin(0);
        view.setDocument(document.get());
        state.ResumeTiming();
        ui::MarkdownView::Prepare(*document, dpi);
        state.PauseTiming();
        view.setDocument(nullptr);
        document.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
}

void Paint(benchmark::State& state) {
    ui::MarkdownView view;
    view.resize(400, 600);
    view.SetMarkdown(Items(state.range(0)));
    view.show();
    // The whole text laid out, so that the middle is there to scroll to.
    QTextDocument* document = view.document();
    document->documentLayout()->blockBoundingRect(document->lastBlock());
    QApplication::processEvents();
    QScrollBar* bar = view.verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QImage picture(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.viewport()->render(&picture);
        benchmark::DoNotOptimize(picture.constBits());
    }
    state.SetComplexityN(state.range(0));
}

} // namespace

int main(int argc, char** argv) {
    const bench::Arguments args(argc, argv, "[largest N, default 10000]",
                                "Times the news view's own passes and painting for growing documents.", 0, 1);
    const long largest = args.Number(0, 10000);
    if (largest < 4) {
        std::fprintf(stderr, "the largest N must be at least 4\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    ui::LauncherLook::Load(app);

    const auto sizes = [&](benchmark::internal::Benchmark* b) {
        b->Arg(largest / 4)->Arg(largest / 2)->Arg(largest)->Unit(benchmark::kMillisecond)->Complexity();
    };
    sizes(benchmark::RegisterBenchmark("Prepare/pictures", Prepare, &Pictures));
    sizes(benchmark::RegisterBenchmark("Prepare/runs", Prepare, &Runs));
    sizes(benchmark::RegisterBenchmark("Paint/items", Paint));

    // Google Benchmark's own options are not taken: the command line is the one above.
    int benchArgc = 1;
    benchmark::Initialize(&benchArgc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
