#pragma once

#include <QDialog>
#include <memory>
#include <vector>

#include "ui/dialog_template.h"
#include "ui/dialog_units.h"

class CDataExchange;
class QButtonGroup;
class QMenuBar;
class QRadioButton;

// The base of the program's dialogs: builds its controls from a template in dialog units, runs
// modally, and meets its controls only through DoDataExchange, which UpdateData drives. The
// button with id IDOK runs OnOK, the one with IDCANCEL, Escape and the close box run OnCancel.
class CDialog : public QDialog {
    Q_OBJECT

public:
    explicit CDialog(const DialogTemplate& dialogTemplate, QWidget* parent = nullptr);
    ~CDialog() override;

    // Creates the window if that has not happened yet, runs it modally and returns the id of
    // the command that ended it (IDOK or IDCANCEL).
    int DoModal();
    // Builds the controls and runs OnInitDialog, once; the window is not shown.
    bool Create();
    // false: members to controls (the refresh); true: controls to members.
    bool UpdateData(bool saveAndValidate);
    void EndDialog(int result);

    // The first control with the id, or null.
    QWidget* GetDlgItem(int id) const;
    // The buttons of the radio group whose first button has the id, in template order.
    std::vector<QRadioButton*> RadioGroup(int firstId) const;

    virtual void OnOK();
    virtual void OnCancel();

protected:
    virtual void DoDataExchange(CDataExchange& dx);
    // Runs after the controls exist and before the window shows; the first loading exchange
    // happens here. Returns true to give the focus to the first tab stop.
    virtual bool OnInitDialog();
    // A menu bar above the template's client area; to be given before Create.
    void SetMenu(QMenuBar* menuBar) { m_menuBar = menuBar; }

    void accept() override;
    void reject() override;

private:
    struct Item {
        int id;
        QWidget* widget;
    };

    void CreateControls();
    QWidget* CreateControl(const DialogControl& control, QButtonGroup*& group);

    const DialogTemplate& m_template;
    std::unique_ptr<CDialogUnits> m_units;
    std::vector<Item> m_items;
    QMenuBar* m_menuBar = nullptr;
    bool m_created = false;
};
