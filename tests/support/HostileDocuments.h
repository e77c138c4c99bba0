#pragma once

#include <string>

#include "support/TestSupport.h"

namespace varnolt::testing {

// A one-page PDF of a few kilobytes whose page draws a form that draws the next one `copies`
// times, `levels` deep: copies^levels fills of a tiny square, which no renderer gets through in
// reasonable time (10 copies, 9 levels: a thousand million).
std::string nestedFormsPdf(int levels = 9, int copies = 10);

// A one-page PDF whose page draws this JPEG, its dictionary saying it is width × height.
std::string pdfDrawingJpeg(const std::string& jpeg, int width, int height);

} // namespace varnolt::testing

namespace varnolt::testing {

// Gives every reading of a document by varnolt-render this deadline, in milliseconds, while it
// lives (the process's VARNOLT_RENDER_DEADLINE_MS, which the children inherit).
class RenderDeadline
{
public:
    explicit RenderDeadline(int milliseconds);

private:
    ScopedVariable m_deadline;
};

} // namespace varnolt::testing
