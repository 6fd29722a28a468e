/*
 * Builds the rename dialog: a caption label and the edit line stacked above an OK/Cancel row
 * pushed right by a stretch. OK accepts and Cancel rejects; no captions are set here, so the
 * caller fills them before showing it.
 */
#include "common/forms/SmallDialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlo {

TChgNForm::TChgNForm(QWidget *parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setObjectName("ChgNForm");
    auto *layout = new QVBoxLayout(this);
    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    auto *row = new QHBoxLayout;
    OkBtn = new QPushButton(this);
    OkBtn->setObjectName("OkBtn");
    // As the default button, OK also accepts when Enter is pressed in Edit1.
    OkBtn->setDefault(true);
    Cancel = new QPushButton(this);
    Cancel->setObjectName("Cancel");
    row->addStretch();
    row->addWidget(OkBtn);
    row->addWidget(Cancel);
    layout->addWidget(Label1);
    layout->addWidget(Edit1);
    layout->addLayout(row);
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
    setMinimumWidth(280);
}

} // namespace orlo
