#pragma once
// The place of a page in the page control whose content is built the first
// time the page is shown or asked for, so that start-up builds only what
// the first screen needs.

#include <QShowEvent>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>

namespace trevant {

class TLazyPage : public QWidget
{
public:
    // build makes the page's content; it runs once.
    explicit TLazyPage(std::function<QWidget *()> build, QWidget *parent = nullptr)
        : QWidget(parent), build(std::move(build))
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }

    // The content, built now if it was not yet.
    QWidget *Page()
    {
        if (!page && build) {
            auto make = std::move(build);
            build = nullptr; // once, even if building asks for the page again
            page = make();
            layout()->addWidget(page);
            page->show();
        }
        return page;
    }
    bool Built() const { return page != nullptr; }

protected:
    void showEvent(QShowEvent *event) override
    {
        Page();
        QWidget::showEvent(event);
    }

private:
    std::function<QWidget *()> build;
    QWidget *page = nullptr;
};

} // namespace trevant
