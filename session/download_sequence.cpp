#include "session/download_sequence.h"

#include <chrono>
#include <utility>

#include "download/download_plan.h"
#include "download/hex_image.h"
#include "download/hex_problems.h"
#include "download/image_file.h"
#include "download/outcome_table.h"
#include "session/session_observer.h"

CDownloadSequence::CDownloadSequence(IByteLink& port, CHexImage& image, ISessionObserver& observer,
                                     const IPortProblemWording& wording)
    : m_port(port), m_image(image), m_observer(observer), m_wording(wording) {}

HexLoadResult CDownloadSequence::LoadHexFile(CHexImage& image, std::string& path,
                                             ISessionObserver& observer,
                                             CImageFile::TextKind* textKind) {
    // The window has no format to give: the file's content chooses the reader, and a binary
    // goes to address 0.
    const CImageFile file(path, std::nullopt);
    if (textKind != nullptr) {
        *textKind = file.Text();
    }
    HexLoadResult loaded = file.Load(image, std::nullopt, [&observer](std::string_view text) {
        observer.Notify(ReaderText{std::string(text)});
    });
    if (!loaded.opened && !path.empty()) {
        // Built member by member: GCC 12 at -O3 takes the caption of a braced temporary for
        // uninitialised when the prompt is destroyed (its bug 107138).
        SessionPrompt prompt;
        prompt.kind = SessionPrompt::Kind::kFileBox;
        prompt.message = {CHexImage::OpenFailureText(path), std::string(), MessageIcon::kWarning,
                          MessageOwner::kMainWindow};
        prompt.details = CHexImage::OpenFailureReason(path, loaded.openError);
        observer.Ask(prompt);
        path.clear();
    }
    return loaded;
}

namespace {

constexpr const char* kBinaryCaption = "Binary File";

// The caption of the question about a file with problems, by the format it was read as.
const char* DamagedCaption(ImageFormat format) {
    switch (format) {
        case ImageFormat::kSrec:
            return "Damaged S-Record File";
        case ImageFormat::kBinary:
            return "Damaged Binary File";
        case ImageFormat::kHex:
            break;
    }
    return CHexProblems::kCaption;
}

}  // namespace

CBoardSession::PlanSource CDownloadSequence::WindowPlan(CHexImage& image, std::string& downloadPath,
                                                        std::int32_t destination,
                                                        std::uint8_t blockSize,
                                                        ISessionObserver& observer,
                                                        WindowLoadFacts* facts) {
    // The file is read only once the target has answered. A file with problems is sent only
    // when the user says so; No ends the download as one with nothing to send.
    return [&image, &downloadPath, destination, blockSize, &observer,
            facts]() -> std::optional<CDownloadPlan> {
        CImageFile::TextKind text = CImageFile::TextKind::kNone;
        const HexLoadResult loaded = LoadHexFile(image, downloadPath, observer, &text);
        const ImageFormat format = loaded.format;
        if (!loaded.opened) {
            return std::nullopt;
        }
        // A file that holds no records and is not named as a binary (notes chosen under "All
        // Files"), or that is text whatever its name, goes to the board as raw bytes only when
        // the user says so.
        if (format == ImageFormat::kBinary &&
            (!CImageFile::NamedBinary(downloadPath) || text != CImageFile::TextKind::kNone)) {
            SessionPrompt question;
            question.kind = SessionPrompt::Kind::kQuestion;
            question.message = {"'" + CHexProblems::FileTitle(downloadPath) +
                                    "' holds no HEX records or S-records.\nSend its " +
                                    std::to_string(loaded.bytesLoaded) +
                                    " bytes to the board as a binary, from address 0000?",
                                kBinaryCaption, MessageIcon::kWarning, MessageOwner::kMainWindow};
            if (!observer.Ask(question)) {
                return std::nullopt;
            }
        }
        CDownloadPlan made = CDownloadPlan::Make(image, destination, blockSize);
        if (facts != nullptr) {
            facts->problems = CHexProblems::Lines(loaded);
            facts->unsent = made.Unsent();
        }
        if (loaded.HasProblems() &&
            !observer.Ask(
                {SessionPrompt::Kind::kQuestion,
                 {CHexProblems::Question(downloadPath, loaded, made), DamagedCaption(format),
                  MessageIcon::kWarning, MessageOwner::kMainWindow},
                 {}})) {
            return std::nullopt;
        }
        return made;
    };
}

TransferOutcome CDownloadSequence::OnDownload(const std::string& portName, std::int32_t baudRate,
                                              std::int32_t destination, std::string& downloadPath,
                                              std::uint8_t blockSize, const ResetChoice& reset,
                                              bool keepOpenAfterSuccess) {
    return Download(portName, baudRate, destination, downloadPath, blockSize, reset,
                    keepOpenAfterSuccess)
        .outcome;
}

BoardResult CDownloadSequence::Download(const std::string& portName, std::int32_t baudRate,
                                        std::int32_t destination, std::string& downloadPath,
                                        std::uint8_t blockSize, const ResetChoice& reset,
                                        bool keepOpenAfterSuccess, FileCheck check,
                                        std::stop_token stop) {
    BoardSessionOptions options;
    options.port = portName;
    options.baudRate = baudRate;
    options.reset = reset;
    options.keepOpenAfterSuccess = keepOpenAfterSuccess;
    options.stop = std::move(stop);
    CBoardSession session(m_port, options, m_wording, m_observer);
    m_lastLoad = {};
    CBoardSession::PlanSource plan =
        WindowPlan(m_image, downloadPath, destination, blockSize, m_observer, &m_lastLoad);
    if (check == FileCheck::kBeforeOpen) {
        std::optional<CDownloadPlan> made = plan();
        if (!made) {
            BoardResult result;
            result.port = portName;
            result.devicePath = portName;
            result.baudRate = baudRate;
            result.outcome.end = TransferEnd::kNoFile;
            result.outcome.reset = reset;
            result.started = std::chrono::system_clock::now();
            result.ended = result.started;
            result.messages = COutcomeTable::Describe(result.outcome, m_wording);
            return result;
        }
        plan = [made = std::move(made)] { return made; };
    }
    return session.Run(plan);
}
