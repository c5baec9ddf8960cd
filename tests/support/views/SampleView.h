// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class ProductSession;
struct ViewContext;

// A view that exists only to prove the view harness: a content material behind three buttons, a
// line of session state and a text field, the field and a button in a scroll view. "Record" starts a recording, "Show Profile" presents
// the profile, the field is named "Search", and the image-only "Clear" button empties it. Tab
// reaches them in that order.
class SampleView final : public QWidget {
    Q_OBJECT

public:
    SampleView(ProductSession &session, const ViewContext &context, QWidget *parent = nullptr);
};
