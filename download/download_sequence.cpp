#include "download/download_sequence.h"

#include "download/download_plan.h"
#include "download/hex_image.h"
#include "download/hex_problems.h"
#include "download/image_file.h"
#include "download/outcome_table.h"
#include "download/user_interface.h"

CDownloadSequence::CDownloadSequence(IByteLink& port, CHexImage& image, IUserInterface& ui,
                                     const IPortProblemWording& wording)
    : m_port(port), m_image(image), m_ui(ui), m_wording(wording) {}

HexLoadResult CDownloadSequence::LoadHexFile(CHexImage& image, std::string& path,
                                             IUserInterface& ui) {
    // The window has no format to give: the file's content chooses the reader, and a binary
    // goes to address 0.
    HexLoadResult loaded =
        CImageFile(path, std::nullopt).Load(image, std::nullopt, [&ui](std::string_view text) {
            ui.WriteOutput(text);
        });
    if (!loaded.opened && !path.empty()) {
        ui.MessageBox(CHexImage::OpenFailureText(path), std::string(), MessageIcon::kWarning,
                      MessageOwner::kMainWindow,
                      CHexImage::OpenFailureReason(path, loaded.openError));
        path.clear();
    }
    return loaded;
}

TransferOutcome CDownloadSequence::OnDownload(const std::string& portName, std::int32_t baudRate,
                                              std::int32_t destination, std::string& downloadPath,
                                              std::uint8_t blockSize) {
    // The file is read only once the target has answered. A file with problems is sent only
    // when the user says so; No ends the download as one with nothing to send.
    auto plan = [&]() -> std::optional<CDownloadPlan> {
        const HexLoadResult loaded = LoadHexFile(m_image, downloadPath, m_ui);
        if (!loaded.opened) {
            return std::nullopt;
        }
        CDownloadPlan made = CDownloadPlan::Make(m_image, destination, blockSize);
        if (loaded.HasProblems() &&
            !m_ui.AskYesNo(CHexProblems::Question(downloadPath, loaded, made),
                           CHexProblems::kCaption)) {
            return std::nullopt;
        }
        return made;
    };
    // The port's own box comes while the port still holds the device, the download's own box
    // after the port has let it go.
    auto showPortFailure = [this](const LinkStatus& status) {
        if (const auto box = COutcomeTable::PortBox(status.failure)) {
            m_ui.MessageBox(box->text, box->caption, box->icon, box->owner,
                            status.problem ? m_wording.Reason(*status.problem) : std::string());
        }
    };
    auto showFailure = [this](const TransferOutcome& outcome) {
        const OutcomeMessages messages = COutcomeTable::Describe(outcome, m_wording);
        if (messages.box) {
            m_ui.MessageBox(messages.box->text, messages.box->caption, messages.box->icon,
                            messages.box->owner, messages.reason);
        }
    };
    return CTransfer(m_port, m_ui).Run(portName, baudRate, plan, showFailure, showPortFailure);
}
