#pragma once

#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "download/hex_image.h"
#include "download/transfer.h"

class CDownloadPlan;

// A small picture of a program file's image: two strips of cells. The upper strip is the part
// a download scans, 0000-207F in 64-byte cells, so that each run a download sends is a cell of
// its own; the lower strip is the whole 64 KiB in 512-byte cells. Each cell shows the worst of
// its addresses: data that no block carries (never sent), data that goes, fill bytes that go
// along in a run, or nothing. A file with problems (bad lines, no end record, data meant above
// FFFF) gets a frame in the problem colour and its count beside the picture's title, and the
// cells where a problem lies (a damaged data record, data stored over low memory) are hatched.
class CMemoryMapView : public QWidget {
    Q_OBJECT

public:
    enum class Cell : std::uint8_t { kEmpty, kFillSent, kSent, kNeverSent };

    static constexpr int kScanCellBytes = 64;
    static constexpr int kScanCells = 0x2080 / kScanCellBytes;  // 130: 0000-207F
    static constexpr int kWholeCellBytes = 512;
    static constexpr int kWholeCells = 0x10000 / kWholeCellBytes;  // 128

    // Files larger than this are not read for a picture (nor for the log's and the watch's
    // looks at a file): a program for 64 KiB never needs so much, and the window must not stall
    // on a huge file the download itself reads on its own thread.
    static constexpr long long kLargestFileRead = CHexImage::kLargestFile;

    explicit CMemoryMapView(QWidget* parent = nullptr);

    // The size of the regular file at path, or -1 when there is none.
    static long long FileSize(const std::string& path);

    // Shows the image of the file at path as a download for destination would send it; an
    // empty path or a file that cannot be read shows an empty picture.
    void ShowFile(const std::string& path, std::int32_t destination);
    // The armed file as it is now cannot be sent: it is missing, or a build has left it without
    // its end and the map waits for the complete file. The map is emptied and says which.
    void ShowMissing();
    void ShowWaiting();
    // After a download of the file shown that did not end well: the line under the picture
    // adds how many blocks the board took before the download was stopped or failed, until the
    // next ShowFile.
    void ShowDownloadEnd(const TransferOutcome& outcome);

    // The cells of image and plan, from address first on, cellBytes each.
    static std::vector<Cell> Cells(const CHexImage& image, const CDownloadPlan& plan, int first,
                                   int count, int cellBytes);

    // Which of count cells of cellBytes from address first on hold a place of the spans.
    static std::vector<bool> ProblemCells(const std::vector<HexLoadResult::Span>& spans, int first,
                                          int count, int cellBytes);

    const std::vector<Cell>& ScanCells() const { return m_scan; }
    const std::vector<bool>& ScanProblemCells() const { return m_scanProblems; }
    const std::vector<bool>& WholeProblemCells() const { return m_wholeProblems; }
    const std::vector<Cell>& WholeCells() const { return m_whole; }
    bool HasProblems() const { return m_problems > 0; }
    // The one line under the picture: what it shows, in words.
    const QString& Summary() const { return m_summary; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Every cell empty and nothing shown, without a word yet: the caller says what is shown.
    void Clear();
    // The summary into the accessible description and the tool tip, and a repaint.
    void Announce();

    std::vector<Cell> m_scan;
    std::vector<Cell> m_whole;
    std::vector<bool> m_scanProblems;
    std::vector<bool> m_wholeProblems;
    long m_problems = 0;
    bool m_shown = false;  // a file's picture, which a download's end may be told beside
    QString m_summary;
};
