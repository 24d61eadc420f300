// The page model's records, written down once: what the renderer makes of an operation stream
// (view/render.js), what the layout pass adds to it (view/layout.js), what the measuring step
// reads back from the laid-out page (view/flatten.js), and what the writers read. Types only
// (JSDoc, checked by `tsc --checkJs`); modules name them as import('../model/types.js').Frame.
// Lengths are in points, to 1/1000 as the page SVG draws them; turns in degrees.

/**
 * @typedef {object} GradientStop
 * @property {number} offset 0 to 1
 * @property {string} color
 * @property {number} opacity
 */

/**
 * A shape's fill. `rule` is the SVG fill rule the file names, null for the default; a pattern
 * is a picture, repeated (`tiled`) or stretched over the shape, with the words the file gives
 * for it (`alt`: its description, else its name), if any.
 * @typedef {{ type: 'none' }
 *   | { type: 'solid', color: string, opacity: number, rule: string | null }
 *   | { type: 'linear', stops: GradientStop[], angle: number, opacity: number, rule: string | null }
 *   | { type: 'radial', stops: GradientStop[], opacity: number, rule: string | null }
 *   | { type: 'pattern', url: string, picture?: string, tiled: boolean, opacity: number, tileWidth: number, tileHeight: number, alt?: string }} Fill
 */

/**
 * A shape's outline; `hairline`: a stroke of no width in the file, drawn one pixel wide.
 * `dash` is [dash, gap] in points, null for a solid line.
 * @typedef {object} Stroke
 * @property {string} color
 * @property {number} width
 * @property {boolean} hairline
 * @property {number} opacity
 * @property {string | null} cap
 * @property {string | null} join
 * @property {[number, number] | null} dash
 */

/**
 * @typedef {object} Shadow
 * @property {number} dx
 * @property {number} dy
 * @property {string} color
 * @property {number} opacity
 */

/**
 * How a shape is painted.
 * @typedef {object} Paint
 * @property {Fill} fill
 * @property {Stroke | null} stroke
 * @property {Shadow | null} shadow
 */

/**
 * A path segment as drawn: a command of M L H V C S Q T A Z (absolute) and its numbers.
 * @typedef {[string, ...number[]]} PathSegment
 */

/** @typedef {{ kind: 'rect', x: number, y: number, w: number, h: number, rx: number, ry: number, paint: Paint }} RectFrame */
/** @typedef {{ kind: 'ellipse', cx: number, cy: number, rx: number, ry: number, rotate: number, paint: Paint }} EllipseFrame */
/** @typedef {{ kind: 'polygon' | 'polyline', points: [number, number][], paint: Paint }} PolyFrame */
/** @typedef {{ kind: 'path', segments: PathSegment[], paint: Paint }} PathFrame */

/**
 * A picture: `url` is its data URL (metafiles already redrawn as SVG), `picture` its id in the
 * document's picture store (a picture fill names its picture the same way); `rotate` is
 * counter-clockwise about the picture's centre.
 * @typedef {{ kind: 'image', x: number, y: number, w: number, h: number, rotate: number, url: string, picture?: string }} PictureFrame
 */

/**
 * A run of a paragraph: text in a span style (one of the document's span records, `styles.spans`;
 * none for text outside any span) or a line break, inside a link (`link`, its target) or not;
 * `field` 'page-number' holds the page's number.
 * @typedef {{ text: string, style?: object, link?: string, field?: string, br?: undefined }
 *   | { br: true, style?: object, link?: string, text?: undefined }} TextRun
 */

/**
 * @typedef {object} Paragraph
 * @property {object} style its record among the document's paragraph records (`styles.paragraphs`)
 * @property {TextRun[]} runs
 */

/**
 * A part of a paragraph that a laid-out text frame holds (view/frame-text.js): the paragraph
 * named by its record's index in `styles.paragraphs`, characters `from` to `to` of its text (a
 * line break one character), its top below the frame's content box and its height.
 * @typedef {object} FramePiece
 * @property {number} style
 * @property {number} from
 * @property {number} to
 * @property {number} top
 * @property {number} h
 */

/**
 * A line of a laid-out frame beside its floats: the piece it is in, where it starts in that
 * piece's paragraph, its top and bottom below the content box.
 * @typedef {object} FrameLine
 * @property {number} piece
 * @property {number} at
 * @property {number} y0
 * @property {number} y1
 */

/** @typedef {{ x0: number, y0: number, x1: number, y1: number }} FrameFloat */

/**
 * Frames of one story form a chain, which the layout pass flows in the file's story order
 * (`order`) or in reading order; `flow` is the place the pass gave the frame.
 * @typedef {object} Chain
 * @property {string} id
 * @property {number} index
 * @property {number} [order]
 * @property {number} [flow]
 */

/**
 * A text frame, turned counter-clockwise by `rotate` about (cx, cy). The layout pass adds
 * what only the laid-out page knows: the frame's element, its shrink factor (`zoom`), its
 * narrowing (`narrow`, the horizontal scale of its text: a writer that cannot scale a face
 * draws it at zoom * narrow of its size), whether it is laid out from its top whatever its
 * alignment (`fromTop`: the flow filled it, or its text does not fit), whether its text
 * carries on from the previous frame, and for a table's cell the `y` and `h` its rows grew to.
 * Then what its text became (view/frame-text.js): the `pieces` of its story it holds, where its
 * first visible character starts (`textTop`, from the frame's top), the `floats` its text keeps
 * clear of and, beside them, its `lines`; in page points from its content box.
 * @typedef {object} TextFrame
 * @property {'text'} kind
 * @property {string} id
 * @property {number} x
 * @property {number} y
 * @property {number} w
 * @property {number} h
 * @property {number} rotate
 * @property {number} cx
 * @property {number} cy
 * @property {number[]} pad top, right, bottom, left
 * @property {number} columns
 * @property {number} gap
 * @property {'top' | 'middle' | 'bottom'} valign
 * @property {Chain | null} chain
 * @property {string | null} story the file's story id
 * @property {number | null} storyOrder
 * @property {object | null} cell the table cell the frame is, if any
 * @property {Paragraph[]} paragraphs
 * @property {Element | null} [element]
 * @property {number} [zoom]
 * @property {number} [narrow]
 * @property {boolean} [fromTop]
 * @property {boolean} [continues]
 * @property {FramePiece[]} [pieces]
 * @property {{ piece: number, y: number } | null} [textTop]
 * @property {FrameFloat[]} [floats]
 * @property {FrameLine[]} [lines]
 */

/** @typedef {RectFrame | EllipseFrame | PolyFrame | PathFrame} ShapeFrame */

/**
 * One record of a page's frame table, in drawing order.
 * @typedef {TextFrame | ShapeFrame | PictureFrame} Frame
 */

/**
 * The paragraph and span style records the whole document shares; the live HTML names them
 * in data-p and data-s.
 * @typedef {object} Styles
 * @property {object[]} paragraphs
 * @property {object[]} spans
 */

/**
 * A page as the renderer makes it: its SVG as text. `toolDefaults`: Publisher's page of tool
 * defaults, no page of the document.
 * @typedef {object} RenderedPage
 * @property {number} width
 * @property {number} height
 * @property {number} number
 * @property {string} svg
 * @property {boolean} toolDefaults
 * @property {Frame[]} frames
 * @property {Styles} styles
 * @property {import('./pictures.js').PictureStore} pictures the document's pictures, by id
 * @property {number} unreadablePictures pictures drawn as the « image illisible » placeholder
 */

/**
 * A page of an open document: mounted, laid out, its live SVG.
 * @typedef {object} DocumentPage
 * @property {number} width
 * @property {number} height
 * @property {SVGSVGElement} svg
 * @property {Frame[]} frames
 * @property {Styles} styles
 * @property {import('./pictures.js').PictureStore} [pictures]
 * @property {number} unreadablePictures
 */

/**
 * @typedef {object} Rgba
 * @property {number} r
 * @property {number} g
 * @property {number} b
 * @property {number} a
 */

/**
 * A word measured where the browser placed it (the measuring step): its left end and
 * baseline, width and size in points (the browser's), its face, colour, shadows, language and
 * link (its span's record), and the frame's turn.
 * @typedef {object} WordRun
 * @property {string} text
 * @property {number} x
 * @property {number} y
 * @property {number} w
 * @property {number} size
 * @property {string} fam
 * @property {string} style R, B, I or BI
 * @property {Rgba} color
 * @property {boolean} outline
 * @property {{ a: number, cx: number, cy: number } | null} rot
 * @property {number} [stroke]  an outline's width, points
 * @property {{ dx: number, dy: number, color: Rgba }[]} [shadows]
 * @property {'rtl'} [dir]
 * @property {string} [lang]
 * @property {number} [para]  its paragraph's index in its frame
 * @property {boolean} [space]  a space follows it in the text
 * @property {string} [link]  the target of the link it is in
 */

/**
 * An underline or strike-through as CSS draws it; `y` is its text's baseline.
 * @typedef {object} LineItem
 * @property {'under' | 'strike'} line
 * @property {number} x
 * @property {number} y
 * @property {number} w
 * @property {number} size
 * @property {Rgba} color
 * @property {string} style
 * @property {boolean} double
 * @property {boolean} bold
 * @property {{ a: number, cx: number, cy: number } | null} rot
 */

/**
 * A page flattened for the PDF and PNG writers: its layers in stacking order — shape and
 * picture records (`frames`, cut at the text frames; `shapes`: the SVG of a page without
 * records) and text frames — and each text layer's words and lines.
 * @typedef {object} FlatPage
 * @property {number} w
 * @property {number} h
 * @property {({ type: 'frames', frames: (ShapeFrame | PictureFrame)[] } | { type: 'shapes', svg: SVGSVGElement } | { type: 'text', index: number })[]} layers
 * @property {(WordRun | LineItem)[][]} text
 * @property {number[][]} [boxes]  each text frame's x, y, w, h, in the order of `text`
 * @property {number[]} [order]  the text frames (indices of `text`) in reading order
 * @property {({table: string, row: number, col: number}|null)[]} [cells]  the table cell each frame is
 */

export {};
