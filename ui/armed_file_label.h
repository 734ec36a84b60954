#pragma once

#include <QLabel>
#include <string>

// Names the file the next Download sends: its name, then its folder, shortened in the middle
// when the line is too narrow; the whole path in the tool tip. "none" before a file is armed.
class CArmedFileLabel : public QLabel {
    Q_OBJECT

public:
    explicit CArmedFileLabel(QWidget* parent = nullptr);

    void SetPath(const std::string& path);
    // The file is not there (removed, or moved away): the line says so after its name.
    void SetMissing(bool missing);
    bool Missing() const { return m_missing; }
    const std::string& Path() const { return m_path; }
    // The line as it reads before shortening.
    static QString LineFor(const std::string& path);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Elide();

    std::string m_path;
    bool m_missing = false;
};
