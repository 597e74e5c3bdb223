#pragma once

#include <QWidget>

// Stands in for the batch command bar under each session page (the command
// field that sends one line to every chosen session): an empty strip until
// the bar itself is built.
class BatchCommandView : public QWidget {
    Q_OBJECT
public:
    explicit BatchCommandView(QWidget* parent = nullptr);
};
