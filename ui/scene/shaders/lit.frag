// A point light shining in all directions: emission + ambient light * ambient
// + light diffuse * diffuse * max(N.L, 0) / (c + l d + q d^2) at distance d.
uniform vec3 uLightPos;
uniform vec4 uLightDiffuse;
uniform vec3 uAttenuation;
uniform vec4 uAmbientLight;
uniform int uTwoSided;
in vec3 vWorldPos;
in vec3 vNormal;
in vec4 vEmission;
in vec4 vAmbient;
in vec4 vDiffuse;
out vec4 fragColour;
void main() {
    vec3 n = normalize(vNormal);
    if (uTwoSided != 0 && !gl_FrontFacing) {
        n = -n;
    }
    vec3 toLight = uLightPos - vWorldPos;
    float d = length(toLight);
    float lambert = max(dot(n, toLight / d), 0.0)
                    / (uAttenuation.x + uAttenuation.y * d + uAttenuation.z * d * d);
    vec3 c = vEmission.rgb + uAmbientLight.rgb * vAmbient.rgb
             + uLightDiffuse.rgb * vDiffuse.rgb * lambert;
    fragColour = vec4(clamp(c, 0.0, 1.0), vDiffuse.a);
}
