// Writing to the page's elements.

export const byId = (id) => document.getElementById(id);

// An unchanged text or style written again still costs a style pass; snapshots repeat most of them.
// Styles the feed changes are ordinary properties, never custom ones: WebKitGTK keeps memory for
// every new value of a custom property set on an element (megabytes a second at depth 50).
export function setText(element, text) {
  if (element.textContent !== text) element.textContent = text;
}

export function setTitle(element, title) {
  if (element.title !== title) element.title = title;
}

export function setHidden(element, hidden) {
  if (element.hidden !== hidden) element.hidden = hidden;
}

export function setStyleProperty(element, name, value) {
  if (element.style.getPropertyValue(name) !== value) element.style.setProperty(name, value);
}

export function cell(text, className) {
  const td = document.createElement('td');
  if (className) td.className = className;
  if (text !== '') td.textContent = text;
  return td;
}
