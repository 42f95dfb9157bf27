#pragma once

#include <QDialog>
#include <string>

#include "common/recording/channel_selection.h"
#include "common/ui/dialogs.h"

class QListWidget;
class QPushButton;

namespace recording {

/// "Select Lumbex Channels": the two lists of a ChannelSelection on screen.
/// The lists' moves and the OK check are the selection's; this only copies
/// the user's picks in and the entries out.
class ChannelDialog : public QDialog {
    Q_OBJECT

  public:
    ChannelDialog(ChannelSelection selection, ui::Dialogs& dialogs, std::string title,
                  QWidget* parent = nullptr);

    /// The inclusion flags of the right list (after OK).
    ChannelSelection::Flags flags() const { return selection_.flags(); }

    QListWidget* availableList() const { return left_; }
    QListWidget* includedList() const { return right_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* removeButton() const { return remove_; }
    QPushButton* okButton() const { return ok_; }

  private:
    void pull(const QListWidget* from, SelectionList& to) const;
    void push(const SelectionList& from, QListWidget* to) const;
    void fill();
    void onAdd();
    void onRemove();
    void onOk();

    ChannelSelection selection_;
    ui::Dialogs& dialogs_;
    std::string title_;
    QListWidget* left_;
    QListWidget* right_;
    QPushButton* add_;
    QPushButton* remove_;
    QPushButton* ok_;
};

}  // namespace recording
