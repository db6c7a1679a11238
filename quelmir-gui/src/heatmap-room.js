// Whether the heatmap has room in the middle band beside the book and the tape. It is the first
// to give up room, and where it would have less than its narrowest it hides itself, so that the
// book and the tape never squeeze a number. The widths are the style sheet's.

export const heatmapFits = (band, { book, tape, narrowest }) => band >= book + tape + narrowest;

// Calls onChange(fits) once now and whenever the heatmap's fit in `band` changes; the band's
// width, not the window's, decides. Returns the check, for a change of the widths the style sheet
// gives (the page's size) that resizes no band.
export function watchHeatmapRoom(band, tape, onChange) {
  const bandStyle = getComputedStyle(band);
  const px = (name) => parseFloat(bandStyle.getPropertyValue(name));
  let fits = null;
  const check = () => {
    const now = heatmapFits(band.clientWidth, {
      book: px('--book-beside-heatmap'),
      tape: tape.getBoundingClientRect().width,
      narrowest: px('--heatmap-min-width'),
    });
    if (now === fits) return;
    fits = now;
    onChange(fits);
  };
  new ResizeObserver(check).observe(band);
  check();
  return check;
}
