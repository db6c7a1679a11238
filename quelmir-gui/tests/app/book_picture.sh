# shellcheck shell=bash
# Sourced by the full-application tests: what the viewer's window shows, read from its picture.
# Needs WINDOW (see find_window in session.sh) and SHOT, the file each snapshot is written to.

# Pixel counts of the window's picture. The window is 1100 x 600: the book fills the width left
# of the 320 px tape; its level rows start below the toolbar, company strip, quote line, header
# and top-of-book rows (about 132 px down; 146 stays clear of the top-of-book prices) and end
# above the footer.
snap() { import -window "$WINDOW" "$1" 2>/dev/null; }
# count FILE WxH+X+Y COLOUR: pixels of the region within 20% of COLOUR.
count() {
  convert "$1" -crop "$2" +repage -fuzz 20% -fill black +opaque "$3" -fill white -opaque "$3" \
    -format '%[fx:round(mean * w * h)]' info:
}
bid_green='#00c850' ask_red='#dc3232' muted='#888888'
# Tape rows are 20 px high from y = 140 (under the tape header's two lines); grey time stamps in
# the second row mean two trades.
book_bids=380x420+0+146 book_asks=380x420+400+146 tape_rows=318x18+782+161
# Green on the bid half, red on the ask half: a level's price and size together give about 100
# pixels, so over 200 means at least two levels a side.
drawn() {
  snap "$SHOT" &&
    [ "$(count "$SHOT" "$book_bids" "$bid_green")" -gt 200 ] &&
    [ "$(count "$SHOT" "$book_asks" "$ask_red")" -gt 200 ] &&
    [ "$(count "$SHOT" "$tape_rows" "$muted")" -gt 100 ]
}
# What drawn() saw, for a failure message.
drawn_counts() {
  echo "bids $(count "$SHOT" "$book_bids" "$bid_green"), asks $(count "$SHOT" "$book_asks" "$ask_red"), tape $(count "$SHOT" "$tape_rows" "$muted") pixels; see $SHOT"
}
# Under the bid prices no red, under the ask prices no green: the sides are not swapped.
sides_apart() {
  [ "$(count "$SHOT" "$book_bids" "$ask_red")" -lt 20 ] && [ "$(count "$SHOT" "$book_asks" "$bid_green")" -lt 20 ]
}
# levels FILE bid|ask: how many book rows from the top hold that side's colour, row after row.
# Rows are 20 px high from y = 132, under the quote line and the top of book; an empty row ends the
# count.
levels() {
  local file=$1 x=0 colour=$bid_green n=0
  [ "$2" = ask ] && x=400 colour=$ask_red
  while [ "$n" -lt 20 ] && [ "$(count "$file" "380x16+$x+$((134 + 20 * n))" "$colour")" -gt 30 ]; do
    n=$((n + 1))
  done
  echo "$n"
}
# The depth value, left of the Heatmap box and the View button at the toolbar's right end, where
# no status text, view or size note moves it. Only its digits are compared: the slider's thumb
# and the labels beside it are anti-aliased a little differently from one repaint to the next.
depth_area=24x26+927+5
# depth_picture PREFIX NAME: crops the depth value from a fresh screenshot (PREFIX-window.png)
# into PREFIX-NAME.png.
depth_picture() { snap "$1-window.png" && convert "$1-window.png" -crop "$depth_area" +repage "$1-$2.png"; }
# depth_pixels_apart PREFIX NAME OTHER: how many pixels of the two depth pictures differ.
depth_pixels_apart() { compare -fuzz 20% -metric AE "$1-$2.png" "$1-$3.png" null: 2>&1; }
