// The shading of a hit: emissive colour as it is, otherwise sky light, block light and, with
// direct lighting, the sun, the point lights and their highlights. Both backends include this
// after the hit lighting.

vec3 shade_hit_color(Ray ray, Hit hit) {
    if (hit.is_emissive) {
        return hit.color;
    }
    vec3 block_light = hit.block_light;
    float sky_brightness;
    bool has_direct_sky;
    if (hit.hit_kind == HIT_KIND_VIEWMODEL) {
        // One light value per frame, sampled at the camera by the CPU.
        block_light = viewmodel_local_light.rgb;
        sky_brightness = sky_light_brightness_from_normalized(viewmodel_local_light.w);
        has_direct_sky = viewmodel_has_direct_sky;
    } else {
        uint level = surface_sky_light_level(hit.pos, hit.normal);
        sky_brightness = sky_light_brightness(float(level));
        has_direct_sky = level == SKY_LIGHT_DIRECT_LEVEL;
    }
    if (!direct_lighting_enabled) {
        return hit.color * make_ambient_diffuse_light(cloud_daylight_dimming_factor(), sky_brightness);
    }
    SurfaceLighting lighting = calculate_surface_lighting(hit.pos, hit.normal, block_light, -ray.dir,
                                                          specular_material_for_hit(hit.hit_kind, hit.normal),
                                                          sky_brightness, has_direct_sky);
    return hit.color * lighting.diffuse + lighting.specular;
}
