#include "ui/memory_map_view.h"

#include <QPainter>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "download/download_plan.h"
#include "download/hex_image.h"
#include "download/hex_problems.h"
#include "download/image_file.h"
#include "download/protocol.h"

namespace {

QColor CellColour(CMemoryMapView::Cell cell, const QPalette& palette) {
    switch (cell) {
        case CMemoryMapView::Cell::kSent:
            return QColor(0x2e, 0x9e, 0x44);
        case CMemoryMapView::Cell::kFillSent:
            return QColor(0x9f, 0xd8, 0xa9);
        case CMemoryMapView::Cell::kNeverSent:
            return QColor(0xd6, 0x30, 0x30);
        case CMemoryMapView::Cell::kEmpty:
            break;
    }
    return palette.color(QPalette::Base);
}

constexpr int kTitleLines = 1;

// The noun as a count of it reads: "1 byte", "2 bytes".
QString Plural(long long count, const char* noun) {
    const QString word = QString::fromLatin1(noun);
    return count == 1 ? word : word + QLatin1Char('s');
}

}  // namespace

CMemoryMapView::CMemoryMapView(QWidget* parent)
    : QWidget(parent),
      m_scan(kScanCells, Cell::kEmpty),
      m_whole(kWholeCells, Cell::kEmpty),
      m_scanProblems(kScanCells, false),
      m_wholeProblems(kWholeCells, false),
      m_summary(QStringLiteral("Memory map: no file")) {
    Announce();
}

void CMemoryMapView::Announce() {
    setAccessibleDescription(m_summary);
    // The line drawn above the picture is cut short where the window is narrow: the tip holds
    // it whole, with what the colours mean.
    setToolTip(
        m_summary +
        QStringLiteral(
            "\n\nUpper strip: 0000-207F in 64-byte runs; lower strip: 0000-FFFF in 512-byte "
            "cells.\n"
            "Dark green: data a download sends; light green: fill bytes sent along in a run;\n"
            "red: data a download never sends; a red frame: the file has problems,\n"
            "hatched where they lie."));
    update();
}

std::vector<CMemoryMapView::Cell> CMemoryMapView::Cells(const CHexImage& image,
                                                        const CDownloadPlan& plan, int first,
                                                        int count, int cellBytes) {
    std::vector<bool> sent(CHexImage::kImageSize, false);
    for (const int run : plan.Runs()) {
        for (int a = run; a < run + plan.BlockSize() && a < CHexImage::kImageSize; ++a) {
            sent[static_cast<std::size_t>(a)] = true;
        }
    }
    std::vector<Cell> cells(static_cast<std::size_t>(count), Cell::kEmpty);
    for (int c = 0; c < count; ++c) {
        Cell worst = Cell::kEmpty;
        for (int a = first + c * cellBytes; a < first + (c + 1) * cellBytes; ++a) {
            if (a >= CHexImage::kImageSize) {
                break;
            }
            const bool loaded = image.m_memory[a] != image.m_fillByte;
            const bool goes = sent[static_cast<std::size_t>(a)];
            const Cell cell = loaded ? (goes ? Cell::kSent : Cell::kNeverSent)
                                     : (goes ? Cell::kFillSent : Cell::kEmpty);
            worst = std::max(worst, cell);
        }
        cells[static_cast<std::size_t>(c)] = worst;
    }
    return cells;
}

std::vector<bool> CMemoryMapView::ProblemCells(const std::vector<HexLoadResult::Span>& spans,
                                               int first, int count, int cellBytes) {
    std::vector<bool> cells(static_cast<std::size_t>(count), false);
    for (const HexLoadResult::Span& span : spans) {
        const int from = std::max(span.first, first);
        const int to = std::min(span.last, first + count * cellBytes - 1);
        for (int c = (from - first) / cellBytes; from <= to && c <= (to - first) / cellBytes; ++c) {
            cells[static_cast<std::size_t>(c)] = true;
        }
    }
    return cells;
}

long long CMemoryMapView::FileSize(const std::string& path) {
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error)) {
        return -1;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? -1 : static_cast<long long>(size);
}

void CMemoryMapView::ShowMissing() {
    Clear();
    m_summary = QStringLiteral("Memory map: the file is missing; it is shown when it is back");
    Announce();
}

void CMemoryMapView::ShowWaiting() {
    Clear();
    m_summary = QStringLiteral("Memory map: waiting for a complete file (it has no end yet)");
    Announce();
}

void CMemoryMapView::Clear() {
    std::fill(m_scan.begin(), m_scan.end(), Cell::kEmpty);
    std::fill(m_whole.begin(), m_whole.end(), Cell::kEmpty);
    std::fill(m_scanProblems.begin(), m_scanProblems.end(), false);
    std::fill(m_wholeProblems.begin(), m_wholeProblems.end(), false);
    m_problems = 0;
    m_shown = false;
}

void CMemoryMapView::ShowFile(const std::string& path, std::int32_t destination) {
    Clear();
    m_summary = QStringLiteral("Memory map: no file");
    if (FileSize(path) > kLargestFileRead) {
        m_summary = QStringLiteral("Memory map: the file is too large to picture");
    } else if (!path.empty()) {
        auto image = std::make_unique<CHexImage>();
        const HexLoadResult loaded =
            CImageFile(path, std::nullopt).Load(*image, std::nullopt, [](std::string_view) {});
        if (loaded.opened) {
            const CDownloadPlan plan = CDownloadPlan::Make(*image, destination, kBlockSize);
            m_scan = Cells(*image, plan, 0, kScanCells, kScanCellBytes);
            m_whole = Cells(*image, plan, 0, kWholeCells, kWholeCellBytes);
            m_scanProblems = ProblemCells(loaded.problemSpans, 0, kScanCells, kScanCellBytes);
            m_wholeProblems = ProblemCells(loaded.problemSpans, 0, kWholeCells, kWholeCellBytes);
            m_problems = static_cast<long>(CHexProblems::Lines(loaded).size());
            long long unsent = 0;
            for (const CDownloadPlan::Range& range : plan.Unsent()) {
                unsent += range.bytes;
            }
            // The picture is the plan of a download, not a record of one: the runs are still
            // to be sent, whatever a download before did.
            const auto runs = static_cast<long long>(plan.Runs().size());
            m_summary = QStringLiteral("Memory map: %1 %2, %3 %4 to send, %5 %6 never sent")
                            .arg(loaded.bytesLoaded)
                            .arg(Plural(loaded.bytesLoaded, "byte"))
                            .arg(runs)
                            .arg(Plural(runs, "run"))
                            .arg(unsent)
                            .arg(Plural(unsent, "byte"));
            if (m_problems > 0) {
                m_summary +=
                    QStringLiteral(", %1 %2").arg(m_problems).arg(Plural(m_problems, "problem"));
            }
            m_shown = true;
        } else {
            m_summary = QStringLiteral("Memory map: the file cannot be read");
        }
    }
    Announce();
}

void CMemoryMapView::ShowDownloadEnd(const TransferOutcome& outcome) {
    if (!m_shown || outcome.Succeeded()) {
        return;
    }
    // The blocks before the one the download ended at were each answered by the board; none
    // went before the first block was reached.
    const long long accepted = std::max(0, outcome.blockIndex);
    const QString how = outcome.end == TransferEnd::kInterrupted ? QStringLiteral("was stopped")
                                                                 : QStringLiteral("ended");
    m_summary += QStringLiteral("; the last download %1 after %2 %3")
                     .arg(how)
                     .arg(accepted)
                     .arg(Plural(accepted, "block"));
    Announce();
}

void CMemoryMapView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const int titleHeight = metrics.height() * kTitleLines;
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(0, 0, width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(m_summary, Qt::ElideRight, width()));
    const int stripHeight = std::max(4, (height() - titleHeight - 3) / 2);
    // Where a problem lies the cell is hatched in the text's colour, which stands out on every
    // cell colour of the theme.
    const QBrush hatch(palette().color(QPalette::WindowText), Qt::DiagCrossPattern);
    auto drawStrip = [&](const std::vector<Cell>& cells, const std::vector<bool>& problems,
                         int top) {
        const int count = static_cast<int>(cells.size());
        for (int c = 0; c < count; ++c) {
            const int left = c * (width() - 1) / count;
            const int right = (c + 1) * (width() - 1) / count;
            const QRect cell(left, top, std::max(1, right - left), stripHeight);
            painter.fillRect(cell, CellColour(cells[static_cast<std::size_t>(c)], palette()));
            if (problems[static_cast<std::size_t>(c)]) {
                painter.fillRect(cell, hatch);
            }
        }
        painter.setPen(m_problems > 0 ? CellColour(Cell::kNeverSent, palette())
                                      : palette().color(QPalette::Mid));
        painter.drawRect(QRect(0, top, width() - 1, stripHeight));
    };
    drawStrip(m_scan, m_scanProblems, titleHeight + 1);
    drawStrip(m_whole, m_wholeProblems, titleHeight + 2 + stripHeight);
}
