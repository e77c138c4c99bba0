#pragma once

#include <functional>
#include <vector>

#include <QByteArray>
#include <QRectF>

class QPainter;
class QWidget;

namespace varnolt {

// Every PDF the app makes is drawn the same way: one paint callback per page onto A4 pages. The
// callers decide what goes on which page; this only turns finished pages into a document.
namespace PDFPages {

// Paints one page. One unit is one PDF point; `page` is the whole page, origin at the top left.
using PagePainter = std::function<void(QPainter& painter, const QRectF& page)>;

// The page box of every page: A4 in whole points, as the PDF writer sets it.
QRectF pageRect();

// Told the number of pages drawn so far after each page; returning false stops the drawing.
using Progress = std::function<bool(int pagesDone)>;

// A complete PDF of A4 pages in the given order, built in memory, with no title, author or creator.
// No pages gives a valid document without pages. Stopped by `progress`, it is empty.
QByteArray render(const std::vector<PagePainter>& pages, const Progress& progress = {});

// The same document as render() of `count` pages made by `painterOf`, written in parts on threads
// of their own when there are many pages (each part at least `pagesPerPart` pages) and joined in
// order. `progress` hears of every page once, in order, on the caller's thread; stopping it stops
// every part and gives an empty result. Each page's painter is made and run on its part's thread.
QByteArray renderInParts(int count,
                         const std::function<PagePainter(int index)>& painterOf,
                         const Progress& progress = {},
                         int pagesPerPart = 200);

// One document of the pages of `parts` in order, each part a PDF of this module's making, their
// pages, fonts and streams kept as written. Empty when a part cannot be read.
QByteArray join(const std::vector<QByteArray>& parts);

// Draws a widget as a page: in light colours and Swedish formats whatever the desktop's settings,
// at its preferred size (at most the page), centred on the page. The widget is laid out for this.
void paintWidget(QPainter& painter, const QRectF& page, QWidget& widget);

} // namespace PDFPages

} // namespace varnolt
