/*
 * Writes small PDFs by hand for tests that strain a document renderer. Callers list the object
 * bodies in order, stream wraps those with content, and pdfOf numbers them and adds the
 * cross-reference table. References such as "5 0 R" are written out in the bodies, so moving an
 * object in a list means changing the references to it. RenderDeadline sets how long a reading may
 * take.
 */
#include "support/HostileDocuments.h"

#include <vector>

namespace varnolt::testing {

namespace {

std::string stream(const std::string& dictionary, const std::string& content)
{
    // The length covers the content alone; the line break before endstream is not part of it.
    return "<< " + dictionary + " /Length " + std::to_string(content.size()) + " >>\nstream\n"
           + content + "\nendstream";
}

// The objects numbered from 1, the first the catalog, with their cross-reference table.
std::string pdfOf(const std::vector<std::string>& objects)
{
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it is the byte where "1 0 obj" begins: 9 for the
        // first, right after the header line.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        const std::string number = std::to_string(offset);
        // An entry must be exactly 20 bytes, its trailing space and line break included, since
        // readers find entries by multiplying. Offset 9 becomes "0000000009 00000 n".
        pdf += std::string(10 - number.size(), '0') + number + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1)
           + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace

std::string pdfDrawingJpeg(const std::string& jpeg, int width, int height)
{
    // The matrix stretches the image to 500 by 700 points at (40, 60), inside the page whatever
    // its pixel size. Width and height are not compared with the JPEG.
    return pdfOf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        "/Resources << /XObject << /Im1 5 0 R >> >> >>",
        stream("", "q 500 0 0 700 40 60 cm /Im1 Do Q"),
        stream("/Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height "
                   + std::to_string(height)
                   + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
               jpeg),
    });
}

std::string nestedFormsPdf(int levels, int copies)
{
    // Objects 1-4: catalog, pages, page, page content; the forms from object 5 on.
    std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        "/Resources << /XObject << /X 5 0 R >> >> >>",
        stream("", "/X Do"),
    };
    for (int level = 0; level < levels; ++level) {
        const bool last = level + 1 == levels;
        std::string content;
        for (int i = 0; i < copies; ++i)
            content += last ? "0 0 1 1 re f\n" : "q /X Do Q\n";
        // Level 0 is object 5 and names object 6, the form of level 1, and so on; the last level
        // names none. Every form says /X, but finds its own target in its own resources. With 2
        // levels and 3 copies, object 5 draws object 6 three times, making 9 fills, so the work
        // multiplies while the file grows by a few lines.
        const std::string resources =
            last ? "" : "/Resources << /XObject << /X " + std::to_string(6 + level) + " 0 R >> >>";
        objects.push_back(
            stream("/Type /XObject /Subtype /Form /BBox [0 0 595 842] " + resources, content));
    }
    return pdfOf(objects);
}

} // namespace varnolt::testing

namespace varnolt::testing {

RenderDeadline::RenderDeadline(int milliseconds)
    : m_deadline("VARNOLT_RENDER_DEADLINE_MS", std::to_string(milliseconds))
{}

} // namespace varnolt::testing
