// Solids: position, normal and material per vertex; lit in world space.
uniform mat4 uMvp;
uniform mat4 uWorld;
in vec3 aPos;
in vec3 aNormal;
in vec4 aEmission;
in vec4 aAmbient;
in vec4 aDiffuse;
out vec3 vWorldPos;
out vec3 vNormal;
out vec4 vEmission;
out vec4 vAmbient;
out vec4 vDiffuse;
void main() {
    gl_Position = uMvp * vec4(aPos, 1.0);
    vWorldPos = (uWorld * vec4(aPos, 1.0)).xyz;
    vNormal = mat3(uWorld) * aNormal;
    vEmission = aEmission;
    vAmbient = aAmbient;
    vDiffuse = aDiffuse;
}
