#pragma once

#include <QSlider>

// A volume slider of the Phone page that also shows a live signal level: the thumb is the
// volume, the filled part of the channel the level (0..100, the slider's own scale). While
// levels are shown the channel is drawn in the base colour, otherwise in the window colour; a
// level at the top of the scale is drawn in red. GUI thread only.
class CLevelsSliderCtrl : public QSlider
{
    Q_OBJECT

public:
    explicit CLevelsSliderCtrl(QWidget *parent = nullptr);

    // The level shown in the channel, clamped to the slider's range.
    void setLevel(int level);
    int level() const { return m_level; }

    void setShowingLevels(bool showing);
    bool showingLevels() const { return m_showingLevels; }

    // True when the level reaches the top of the scale (drawn in red).
    bool levelAtMaximum() const { return m_level >= maximum(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_level = 0;
    bool m_showingLevels = false;
};
