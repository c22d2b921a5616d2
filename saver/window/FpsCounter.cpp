#include "FpsCounter.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>

namespace {

// A 5 x 7 font of the few characters the counter needs, written out here
// since no font library is part of the show. Rows top first, bit 4 leftmost.
struct Glyph {
    char c;
    unsigned char rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
};

const Glyph* FindGlyph(char c) {
    for (const Glyph& g : kGlyphs)
        if (g.c == c) return &g;
    return nullptr;  // a blank
}

void Box(int x0, int y0, int x1, int y1) {
    glVertex2i(x0, y0);
    glVertex2i(x1, y0);
    glVertex2i(x1, y1);
    glVertex2i(x0, y1);
}

}  // namespace

void CFpsCounter::Frame(std::uint64_t milliseconds) {
    if (!m_started) {
        m_started = true;
        m_since = milliseconds;
        m_frames = 0;
        return;
    }
    ++m_frames;
    const std::uint64_t elapsed = milliseconds - m_since;
    if (elapsed < 1000) return;
    char text[32];
    std::snprintf(text, sizeof text, "FPS: %.1f", m_frames * 1000.0 / static_cast<double>(elapsed));
    m_text = text;
    m_since = milliseconds;
    m_frames = 0;
}

void DrawCornerText(const std::string& text, int width, int height) {
    if (width <= 0 || height <= 0 || text.empty()) return;
    // Readable on a large screen, yet small: 2 pixels per font pixel up to
    // 720 lines, more above.
    const int scale = std::max(2, height / 360);
    const int margin = 4 * scale;
    const int advance = 6 * scale;
    const int textWidth = static_cast<int>(text.size()) * advance - scale;
    const int textHeight = 7 * scale;

    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_VIEWPORT_BIT | GL_TRANSFORM_BIT);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);  // the box must hide what is under it
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    glBegin(GL_QUADS);
    glColor3f(0.0f, 0.0f, 0.0f);
    Box(margin - scale * 2, margin - scale * 2, margin + textWidth + scale * 2,
        margin + textHeight + scale * 2);
    glColor3f(1.0f, 1.0f, 1.0f);
    int x = margin;
    for (char c : text) {
        if (const Glyph* g = FindGlyph(c)) {
            for (int row = 0; row < 7; ++row) {
                const int y = margin + (6 - row) * scale;
                for (int col = 0; col < 5; ++col)
                    if (g->rows[row] & (0x10 >> col))
                        Box(x + col * scale, y, x + (col + 1) * scale, y + scale);
            }
        }
        x += advance;
    }
    glEnd();

    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();
}
