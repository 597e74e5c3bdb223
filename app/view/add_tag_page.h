#pragma once

#include "model/tag_info.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

class DialogRoute;
class TQTextField;

// The "Add Tag" dialog: names a new manual tag for data saved on the server.
// It talks to nobody; the caller keeps the tag and sends it with the data.
class AddTagPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxNameLength = 32;
    static constexpr int maxDescLength = 256;

    explicit AddTagPage(DialogRoute* route, QWidget* parent = nullptr);

    // Opens the dialog over the context; the new tag, or none when cancelled.
    static QCoro::Task<std::optional<TagInfo>> show(QWidget* context);

    // Checks the name and closes with the new tag; a blank name is refused
    // with a warning and the dialog stays open.
    QCoro::Task<> onPressedOk();

    TQTextField* nameField() const { return _name; }
    TQTextField* descriptionField() const { return _desc; }

private:
    DialogRoute* _route;
    TQTextField* _name;
    TQTextField* _desc;
};
