// Dotted lines: the pattern advances one bit per pixel along the line's major
// axis, counted from the anchor, through which every dotted line passes.
uniform int uPattern;
uniform vec2 uAnchor;
in vec4 vColour;
out vec4 fragColour;
void main() {
    if (uPattern != 0) {
        vec2 d = abs(gl_FragCoord.xy - uAnchor);
        int bit = int(floor(max(d.x, d.y))) & 15;
        if (((uPattern >> bit) & 1) == 0) {
            discard;
        }
    }
    fragColour = vColour;
}
