#pragma once

#include <optional>
#include <string>

class QWidget;

// The open command's file dialog, modal over owner: "Hex Files (*.hex)" first, then S-record
// files, binary files and "All Files (*.*)", with "*.hex" as the initial name. Returns the chosen
// file's full path, or nothing when the user cancels.
std::optional<std::string> ChooseFileToOpen(QWidget* owner);

// The question for a folder, modal over owner: the folder's absolute path, or nothing when the
// user cancels.
std::optional<std::string> ChooseFolder(QWidget* owner);
